/*
 * Asks the shell's extension for windows and captures over the session bus. windows() and
 * capture() hold the mutex while trustedOwner() finds which connection owns the service and checks
 * that it is the shell's; the call then goes to that connection over the shared link. One time
 * point runs through all the steps, so each wait gets only what the earlier ones left. When the
 * service cannot be reached, windows() returns nothing and capture() throws.
 */
#include "platform/wayland/gnome/shell_service.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/platform_error.h"
#include "platform/proc/peer.h"
#include "platform/wayland/gnome/names.h"
#include "platform/wayland/gnome/window_list.h"

namespace {

using Clock = GnomeShellService::Clock;

// What is left of the time, at most the answer bound; 0 once it has passed.
int remainingMs(Clock::time_point until) {
  // With ten seconds left this gives 3000, with 1.2 seconds about 1200, and with a passed deadline
  // 0 instead of a negative wait.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
      left.count(), 0, GnomeNames::kAnswerBound.count()));
}

DbusMessagePtr busCall(const char* method, const std::string& argument) {
  DbusMessagePtr message =
      dbusMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method);
  const char* value = argument.c_str();
  // libdbus expects valid names, and the owner's name comes from a reply, so it is checked before
  // it is sent on.
  if (message &&
      (!dbus_validate_bus_name(value, nullptr) ||
       !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID))) {
    return nullptr;
  }
  return message;
}

// Gives an empty string for a timeout, an error reply (such as a name without an owner) or a wrong
// type, so callers need a single test. The text is copied out, since value points into the
// message.
std::string stringReply(const DbusLink::Answer& answer) {
  const char* value = nullptr;
  if (answer.outcome != DbusLink::Outcome::Reply ||
      !dbus_message_get_args(answer.message.get(), nullptr, DBUS_TYPE_STRING, &value,
                             DBUS_TYPE_INVALID) ||
      value == nullptr) {
    return {};
  }
  return value;
}

// Closes the file on every way out, which matters in capture() with its many throws. It cannot be
// copied, as two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

std::string errorText(const DbusLink::Answer& answer) {
  if (answer.outcome == DbusLink::Outcome::Timeout) return "GNOME Shell did not answer in time";
  if (answer.outcome != DbusLink::Outcome::Error) return "the session bus connection was lost";
  std::string text = dbus_message_get_error_name(answer.message.get());
  const char* detail = nullptr;
  if (dbus_message_get_args(answer.message.get(), nullptr, DBUS_TYPE_STRING, &detail,
                            DBUS_TYPE_INVALID) &&
      detail != nullptr) {
    // The detail is another process's text, so at most 300 bytes of it go into our message.
    text += std::string(": ") + std::string(detail).substr(0, 300);
  }
  return text;
}

}  // namespace

GnomeShellService::GnomeShellService(std::string sessionAddress, ExecutableName executableName)
    : address_(std::move(sessionAddress)),
      executableName_(executableName ? std::move(executableName) : ProcPeer::executableName) {}

GnomeShellService::~GnomeShellService() = default;

void GnomeShellService::setDeadline(Clock::time_point deadline) {
  const std::lock_guard lock(mutex_);
  deadline_ = deadline;
}

// The earlier of the request's deadline and the answer bound from now: a deadline five seconds
// away gives three seconds, one second away gives one. The lock is released on return, so the
// result can be passed to methods that take it themselves.
Clock::time_point GnomeShellService::until() {
  const std::lock_guard lock(mutex_);
  const Clock::time_point bound = Clock::now() + GnomeNames::kAnswerBound;
  return deadline_ ? std::min(*deadline_, bound) : bound;
}

// Reuses the open connection or makes a new one; the caller holds the mutex. Null means that no
// time was left or that no connection came about.
DbusLink* GnomeShellService::link(Clock::time_point until) {
  if (link_ && link_->connected()) return link_.get();
  link_.reset();
  // A unique name means something only on the bus that gave it out; after a reconnect the same
  // name could belong to another process.
  verified_.clear();
  const int ms = remainingMs(until);
  if (ms <= 0) return nullptr;
  link_ = DbusLink::open(address_, true, ms);
  return link_.get();
}

// Returns the unique name of the connection that owns the service, or an empty string unless every
// check passes. The caller holds the mutex, since link_ and verified_ are used here.
std::string GnomeShellService::trustedOwner(Clock::time_point until) {
  DbusLink* bus = link(until);
  if (bus == nullptr) return {};
  std::vector<DbusMessagePtr> asks;
  asks.push_back(busCall("GetNameOwner", GnomeNames::kService));
  asks.push_back(busCall("GetNameOwner", GnomeNames::kShell));
  auto answers = bus->exchange(std::move(asks), 2, remainingMs(until));
  const std::string owner = stringReply(answers[0]);
  // A program could claim the service's name on its own, so the same connection must also own the
  // shell's name.
  if (owner.empty() || owner != stringReply(answers[1])) return {};
  // Unique names are never reused on a bus: once the shell, always.
  if (owner == verified_) return owner;
  // Owning both names is not enough either: the bus is asked for the owner's pid, and that process
  // must run the shell's executable.
  auto pidAnswer = bus->call(busCall("GetConnectionUnixProcessID", owner), remainingMs(until));
  dbus_uint32_t pid = 0;
  // A pid above 0x7fffffff would turn negative in the cast below.
  if (pidAnswer.outcome != DbusLink::Outcome::Reply ||
      !dbus_message_get_args(pidAnswer.message.get(), nullptr, DBUS_TYPE_UINT32, &pid,
                             DBUS_TYPE_INVALID) ||
      pid == 0 || pid > 0x7fffffff) {
    return {};
  }
  if (executableName_(static_cast<std::int32_t>(pid)) != GnomeNames::kShellExecutable) return {};
  verified_ = owner;
  return owner;
}

// Tells only that some connection owns the shell's name, not which program it is or whether the
// extension is on.
bool GnomeShellService::shellPresent(Clock::time_point until) {
  const std::lock_guard lock(mutex_);
  DbusLink* bus = link(until);
  if (bus == nullptr) return false;
  auto answer = bus->call(busCall("NameHasOwner", GnomeNames::kShell), remainingMs(until));
  dbus_bool_t has = FALSE;
  return answer.outcome == DbusLink::Outcome::Reply &&
         dbus_message_get_args(answer.message.get(), nullptr, DBUS_TYPE_BOOLEAN, &has,
                               DBUS_TYPE_INVALID) &&
         has;
}

bool GnomeShellService::serviceAnswers(Clock::time_point until) {
  // A full listing is the test, so the extension must both answer and send a list that can be
  // parsed. No lock is taken here because windows() takes it.
  return windows(until).has_value();
}

std::optional<std::vector<CompositorWindow>> GnomeShellService::windows(Clock::time_point until) {
  const std::lock_guard lock(mutex_);
  const std::string owner = trustedOwner(until);
  if (owner.empty()) return std::nullopt;
  // link_ is set here, since trustedOwner() returns a name only after using it under this same
  // lock. Calling the unique name keeps the request from reaching a different process if the
  // service's name changes hands in between.
  auto answer =
      link_->call(dbusMethodCall(owner, GnomeNames::kObjectPath, GnomeNames::kInterface, "List"),
                  remainingMs(until));
  if (answer.outcome != DbusLink::Outcome::Reply) return std::nullopt;
  return GnomeWindowList::parse(answer.message.get());
}

GnomeShellService::Png GnomeShellService::capture(std::uint64_t id, Clock::time_point until) {
  const std::lock_guard lock(mutex_);
  const std::string owner = trustedOwner(until);
  if (owner.empty()) {
    throw PlatformError(std::string("GNOME Shell's Quenlor extension does not answer. ") +
                        GnomeNames::kEnableAdvice);
  }
  // The pixels come back through this memory file, and the reply carries only their width and
  // height.
  Descriptor file(memfd_create("quenlor-window", MFD_CLOEXEC));
  if (file.get() < 0) throw PlatformError("No memory file for the window's pixels.");
  DbusMessagePtr request =
      dbusMethodCall(owner, GnomeNames::kObjectPath, GnomeNames::kInterface, "Capture");
  const dbus_uint64_t window = id;
  const int fd = file.get();
  // libdbus duplicates the descriptor into the message, so ours stays open for reading and is
  // still ours to close.
  if (!request || !dbus_message_append_args(request.get(), DBUS_TYPE_UINT64, &window,
                                            DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
    throw PlatformError("The capture request could not be built.");
  }
  auto answer = link_->call(std::move(request), remainingMs(until));
  if (answer.outcome != DbusLink::Outcome::Reply) {
    throw PlatformError("GNOME Shell did not capture the window (" + errorText(answer) + ").");
  }
  dbus_uint32_t width = 0;
  dbus_uint32_t height = 0;
  if (!dbus_message_get_args(answer.message.get(), nullptr, DBUS_TYPE_UINT32, &width,
                             DBUS_TYPE_UINT32, &height, DBUS_TYPE_INVALID)) {
    throw PlatformError("GNOME Shell's capture answer is malformed.");
  }
  struct stat info {};
  // The size is taken from the file itself and checked before it decides how much memory is
  // allocated.
  if (fstat(file.get(), &info) != 0 || info.st_size <= 0 ||
      static_cast<std::uint64_t>(info.st_size) > kMaxPngBytes) {
    throw PlatformError("GNOME Shell's capture is empty or too large.");
  }
  Png png;
  png.width = width;
  png.height = height;
  png.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < png.bytes.size()) {
    // The shell's descriptor shares our file offset, which its writing may have moved, so each
    // read names its own position. A read may fall short: if 4096 of 10000 bytes arrive, the next
    // asks for 5904 from 4096. Zero means that the file ended early, and failing there keeps the
    // loop from running forever.
    const ssize_t got = pread(file.get(), png.bytes.data() + done, png.bytes.size() - done,
                              static_cast<off_t>(done));
    if (got <= 0) throw PlatformError("GNOME Shell's capture could not be read.");
    done += static_cast<std::size_t>(got);
  }
  return png;
}
