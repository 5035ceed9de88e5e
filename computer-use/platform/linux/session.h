#pragma once
// Which kind of desktop session the helper runs in, decided once at start-up
// from the environment it inherited: X11, Wayland with a wlroots compositor
// whose window list we can read (sway's IPC), or another Wayland compositor,
// of which only the accessibility bus is known. GNOME's and KDE's own
// window sources would make further kinds here.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/compositor_source.h"

enum class SessionKind { X11, WaylandWlroots, WaylandOther };

struct DetectedSession {
  SessionKind kind = SessionKind::X11;
  // sway's window source when its IPC answers; a wlroots compositor known
  // only by its screencopy global has none.
  std::unique_ptr<CompositorSource> compositor;
  // Why a socket the environment names was not believed; empty when none
  // was refused. detect() logs it.
  std::string distrusted;
};

// Looks a variable up; empty when unset.
using EnvironmentReader = std::function<std::string(const char* name)>;
// The user serving the Unix socket at this path; nothing when it cannot be
// reached or does not say.
using SocketOwnerProbe = std::function<std::optional<uid_t>(const std::string& path)>;
// Whether the sway IPC socket at this path answers.
using SwayProbe = std::function<bool(const std::string& path)>;
// Whether the compositor offers wlroots' screencopy global (asked only when
// sway's IPC does not answer); null: not asked.
using ScreencopyProbe = std::function<bool()>;

namespace WaylandSession {

// Wayland when WAYLAND_DISPLAY (or WAYLAND_SOCKET) is set, else X11. In a
// Wayland session, a SWAYSOCK that answers makes it a wlroots one with sway's
// window source; else the screencopy global makes it a wlroots one without a
// window source. A socket served by another user than this process's or
// root is not believed: such a Wayland socket leaves the session without a
// window source or capture, such a SWAYSOCK counts as unset.
[[nodiscard]] DetectedSession detect(const EnvironmentReader& environment,
                                     const SocketOwnerProbe& socketOwner,
                                     const SwayProbe& swayAnswers,
                                     const ScreencopyProbe& hasScreencopy = nullptr);

// The same for this process's environment and the real socket.
[[nodiscard]] DetectedSession detect();

[[nodiscard]] const char* name(SessionKind kind);

}  // namespace WaylandSession
