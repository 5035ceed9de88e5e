#pragma once
// Which kind of desktop session the helper runs in, decided once at start-up
// from the environment it inherited: X11, Wayland with a wlroots compositor
// whose window list we can read (sway's IPC), GNOME Shell (whose windows our
// extension lists, where it is enabled), KDE Plasma's KWin (a script it runs
// lists the windows, its screenshot interface captures them), or another
// Wayland compositor, of which only the accessibility bus is known.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/compositor_source.h"

class GnomeShellService;

enum class SessionKind { X11, WaylandWlroots, WaylandGnome, WaylandKWin, WaylandOther };

struct DetectedSession {
  SessionKind kind = SessionKind::X11;
  // sway's window source when its IPC answers; a wlroots compositor known
  // only by its screencopy global has none.
  std::unique_ptr<CompositorSource> compositor;
  // Why a socket the environment names was not believed; empty when none
  // was refused. detect() logs it.
  std::string distrusted;
  // GNOME Shell's bus side (with or without our extension).
  std::shared_ptr<GnomeShellService> gnome;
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
// GNOME Shell's bus side when org.gnome.Shell is on the session bus, with
// whether our extension answers; null: not GNOME. Null probe: not asked.
struct GnomeFound {
  std::shared_ptr<GnomeShellService> service;
  bool extension = false;
};
using GnomeProbe = std::function<GnomeFound()>;
// KWin's window source when org.kde.KWin on the session bus is KWin (asked
// only when sway's IPC does not answer); null: not asked.
using KWinProbe = std::function<std::unique_ptr<CompositorSource>()>;

namespace WaylandSession {

// Wayland when WAYLAND_DISPLAY (or WAYLAND_SOCKET) is set, else X11. In a
// Wayland session, a SWAYSOCK that answers makes it a wlroots one with sway's
// window source; else KWin on the session bus makes it a KWin one with its
// source; else GNOME Shell on the session bus makes it a GNOME one (with the
// extension's window source where it answers); else the screencopy global
// makes it a wlroots one without a window source. A socket served by another
// user than this process's or root is not believed: such a Wayland socket
// leaves the session without a window source or capture, such a SWAYSOCK
// counts as unset.
[[nodiscard]] DetectedSession detect(const EnvironmentReader& environment,
                                     const SocketOwnerProbe& socketOwner,
                                     const SwayProbe& swayAnswers,
                                     const ScreencopyProbe& hasScreencopy = nullptr,
                                     const GnomeProbe& gnome = nullptr,
                                     const KWinProbe& kwin = nullptr);

// The same for this process's environment and the real socket.
[[nodiscard]] DetectedSession detect();

[[nodiscard]] const char* name(SessionKind kind);

}  // namespace WaylandSession
