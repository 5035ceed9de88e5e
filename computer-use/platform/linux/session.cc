/*
 * Classifies the desktop session by asking probes in a fixed order and stopping at the first that
 * recognises its compositor. The detect() with parameters reaches the environment, socket owners
 * and compositors through callables, so its decisions can be exercised without a desktop. The
 * detect() without parameters supplies the real ones and logs the reason when a socket was
 * refused. Owner checks come before the probes, because a refused Wayland socket ends detection at
 * once, while a refused sway socket merely skips the sway step.
 */
#include "platform/linux/session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "platform/atspi/bus_address.h"
#include "platform/platform_error.h"
#include "platform/wayland/gnome/source.h"
#include "platform/wayland/kwin/source.h"
#include "platform/wayland/socket.h"
#include "platform/wayland/socket_owner.h"
#include "platform/wayland/sway/ipc.h"
#include "platform/wayland/wlr/screencopy.h"

namespace WaylandSession {
namespace {

// Why the socket at path is not believed; empty when it is or cannot be
// reached (then nothing is read from it anyway).
std::string distrust(const SocketOwnerProbe& socketOwner, const std::string& path,
                     const std::string& what) {
  const auto peer = socketOwner(path);
  if (!peer || SocketOwner::trusted(*peer, getuid())) return {};
  return SocketOwner::foreignOwner(what + " (" + path + ")", *peer);
}

// The listener's user of the Unix socket at path: connects without waiting
// (a full backlog refuses at once) and reads the peer's credentials.
std::optional<uid_t> realSocketOwner(const std::string& path) {
  sockaddr_un address{};
  // The path must leave room for a terminating NUL: sun_path holds 108 bytes on Linux, so 107
  // characters is the longest accepted. The zeroed address supplies that NUL, since memcpy copies
  // the characters alone.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  std::optional<uid_t> peer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    peer = SocketOwner::peerUid(fd);
  }
  // The peer's credentials belong to the connection, so they are read before this close, which
  // also runs when connect failed.
  close(fd);
  return peer;
}

}  // namespace

DetectedSession detect(const EnvironmentReader& environment, const SocketOwnerProbe& socketOwner,
                       const SwayProbe& swayAnswers, const ScreencopyProbe& hasScreencopy,
                       const GnomeProbe& gnome, const KWinProbe& kwin) {
  DetectedSession session;
  const std::string display = environment("WAYLAND_DISPLAY");
  if (display.empty() && environment("WAYLAND_SOCKET").empty()) return session;
  // Set before the checks below, so that a refused Wayland socket or a run of unanswered probes
  // still leaves a Wayland kind and not the X11 default.
  session.kind = SessionKind::WaylandOther;
  const std::string runtimeDir = environment("XDG_RUNTIME_DIR");
  if (const auto wayland = waylandSocketPath(display.c_str(), runtimeDir.c_str())) {
    session.distrusted = distrust(socketOwner, *wayland, "The Wayland socket");
    if (!session.distrusted.empty()) return session;
  }
  const std::string sway = environment("SWAYSOCK");
  if (SwayIpc::usablePath(sway)) {
    session.distrusted = distrust(socketOwner, sway, "sway's IPC socket");
    // A refused or silent sway socket falls through to the later probes. The refusal text stays in
    // the session, so distrusted can be filled in even though one of those probes then settles the
    // kind.
    if (session.distrusted.empty() && swayAnswers(sway)) {
      session.kind = SessionKind::WaylandWlroots;
      session.compositor = std::make_unique<SwaySource>(sway);
      return session;
    }
  }
  if (auto source = kwin ? kwin() : nullptr) {
    session.kind = SessionKind::WaylandKWin;
    session.compositor = std::move(source);
  } else if (GnomeFound found = gnome ? gnome() : GnomeFound{}; found.service) {
    session.kind = SessionKind::WaylandGnome;
    // Without the extension the kind is still GNOME but compositor stays null, so callers must
    // test it. The source takes the service before the next line moves it away.
    if (found.extension) session.compositor = std::make_unique<GnomeSource>(found.service);
    session.gnome = std::move(found.service);
  } else if (hasScreencopy && hasScreencopy()) {
    session.kind = SessionKind::WaylandWlroots;
  }
  return session;
}

DetectedSession detect() {
  DetectedSession session = detect(
      [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
      },
      realSocketOwner, [](const std::string& path) { return SwaySource(path).reachable(); },
      [] {
        // A compositor that does not answer within a second is not waited for.
        try {
          return WlrScreencopy::connect(std::chrono::steady_clock::now() + std::chrono::seconds(1))
              ->canCopy();
        } catch (const PlatformError&) {
          return false;
        }
      },
      [] {
        // XDG_CURRENT_DESKTOP is only a hint: the shell on the bus decides.
        GnomeFound found;
        const std::string address = AtspiBus::sessionAddress();
        if (address.empty()) return found;
        auto service = std::make_shared<GnomeShellService>(address);
        // One deadline covers both bus questions: if shellPresent() takes 0.7 s, serviceAnswers()
        // has 0.3 s left.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (!service->shellPresent(until)) return found;
        found.extension = service->serviceAnswers(until);
        found.service = std::move(service);
        return found;
      },
      []() -> std::unique_ptr<CompositorSource> {
        auto source = makeKWinSource();
        if (!source->reachable()) return nullptr;
        return source;
      });
  if (!session.distrusted.empty()) log(session.distrusted);
  return session;
}

const char* name(SessionKind kind) {
  switch (kind) {
    case SessionKind::X11:
      return "x11";
    case SessionKind::WaylandWlroots:
      return "wayland-wlroots";
    case SessionKind::WaylandGnome:
      return "wayland-gnome";
    case SessionKind::WaylandKWin:
      return "wayland-kwin";
    case SessionKind::WaylandOther:
      return "wayland";
  }
  // Reached only by a value outside the enumerators; the switch has no default case, so compilers
  // can warn when a new kind is not handled.
  return "x11";
}

}  // namespace WaylandSession
