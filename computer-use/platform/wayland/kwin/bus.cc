/*
 * Finds out which bus connection is KWin and keeps the link used to ask. The owner of org.kde.KWin
 * is resolved to its unique name, that name to a process id, and the id to a program path through
 * /proc; only a path named kwin_wayland lets the name through. Both questions share one deadline,
 * turned into the remaining milliseconds before each call.
 */
#include "platform/wayland/kwin/bus.h"

#include <unistd.h>

#include <algorithm>

namespace KWinProgram {
namespace {

std::string_view baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view withoutDeleted(std::string_view path) {
  constexpr std::string_view deleted = " (deleted)";
  // The view returned points into the caller's string, so it must not outlive it. Comparing its
  // size with the original's tells whether the suffix was there.
  if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted) {
    path.remove_suffix(deleted.size());
  }
  return path;
}

// "/usr/bin/kwin_wayland (deleted)" passes, so a KWin upgraded while running is still recognised;
// a bare "kwin_wayland" does not, as the path must be absolute.
bool isKWin(std::string_view path) {
  return !path.empty() && path.front() == '/' && baseName(withoutDeleted(path)) == "kwin_wayland";
}

bool isDesktopPart(std::string_view path) {
  const std::string_view name = baseName(withoutDeleted(path));
  return name == "kwin_wayland" || name == "kwin_x11" || name == "kwin_wayland_wrapper" ||
         name == "plasmashell" || name == "Xwayland";
}

std::string of(pid_t pid) {
  if (pid <= 0) return {};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[4096];
  const ssize_t n = readlink(link.c_str(), target, sizeof(target));
  // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
  // counts as unreadable.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(target)) return {};
  return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace KWinProgram

// Rounds up and clamps: 0.2 ms left gives 1, a deadline already past gives 1, and two minutes give
// 60000. Never returning a negative number matters to poll, which would wait without limit.
int millisecondsUntil(KWinBus::Clock::time_point until) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(until - KWinBus::Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 60'000));
}

DbusLink* KWinBus::link(Clock::time_point until) {
  // The link stays owned here; a pointer handed out earlier dangles once a lost connection is
  // replaced.
  if (link_ && link_->connected()) return link_.get();
  link_.reset();
  if (address_.empty()) return nullptr;
  link_ = DbusLink::open(address_, true, millisecondsUntil(until));
  return link_.get();
}

std::optional<std::string> KWinBus::kwin(Clock::time_point until) {
  DbusLink* bus = link(until);
  if (bus == nullptr) return std::nullopt;
  DbusMessagePtr ask =
      dbusMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
  const char* wanted = "org.kde.KWin";
  if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &wanted, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  DbusLink::Answer owner = bus->call(std::move(ask), millisecondsUntil(until));
  const char* name = nullptr;
  if (owner.outcome != DbusLink::Outcome::Reply ||
      !dbus_message_get_args(owner.message.get(), nullptr, DBUS_TYPE_STRING, &name,
                             DBUS_TYPE_INVALID) ||
      name == nullptr || !dbus_validate_bus_name(name, nullptr)) {
    return std::nullopt;
  }
  const std::string unique = name;

  // Asks about the unique name, not org.kde.KWin again: the well-known name could change hands
  // between the two calls, and the process checked would then not be the connection returned.
  DbusMessagePtr process = dbusMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                          "GetConnectionUnixProcessID");
  const char* who = unique.c_str();
  if (!process ||
      !dbus_message_append_args(process.get(), DBUS_TYPE_STRING, &who, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  DbusLink::Answer pid = bus->call(std::move(process), millisecondsUntil(until));
  dbus_uint32_t number = 0;
  if (pid.outcome != DbusLink::Outcome::Reply ||
      !dbus_message_get_args(pid.message.get(), nullptr, DBUS_TYPE_UINT32, &number,
                             DBUS_TYPE_INVALID) ||
      number == 0 || number > 0x7fffffff) {
    return std::nullopt;
  }
  if (!KWinProgram::isKWin(KWinProgram::of(static_cast<pid_t>(number)))) return std::nullopt;
  return unique;
}
