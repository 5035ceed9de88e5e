#pragma once
// Which kind of desktop session the helper runs in, decided once at start-up
// from the environment it inherited: X11, Wayland with a wlroots compositor
// whose window list we can read (sway's IPC), KDE Plasma's KWin (a script
// it runs lists the windows, its screenshot interface captures them), or
// another Wayland compositor, of which only the accessibility bus is known.

#include <functional>
#include <memory>
#include <string>

#include "platform/wayland/compositor_source.h"

enum class SessionKind { X11, WaylandWlroots, WaylandKWin, WaylandOther };

struct DetectedSession {
  SessionKind kind = SessionKind::X11;
  // sway's window source when its IPC answers; a wlroots compositor known
  // only by its screencopy global has none.
  std::unique_ptr<CompositorSource> compositor;
};

// Looks a variable up; empty when unset.
using EnvironmentReader = std::function<std::string(const char* name)>;
// Whether the sway IPC socket at this path answers.
using SwayProbe = std::function<bool(const std::string& path)>;
// Whether the compositor offers wlroots' screencopy global (asked only when
// sway's IPC does not answer); null: not asked.
using ScreencopyProbe = std::function<bool()>;
// KWin's window source when org.kde.KWin on the session bus is KWin (asked
// only when sway's IPC does not answer); null: not asked.
using KWinProbe = std::function<std::unique_ptr<CompositorSource>()>;

namespace WaylandSession {

// Wayland when WAYLAND_DISPLAY (or WAYLAND_SOCKET) is set, else X11. In a
// Wayland session, a SWAYSOCK that answers makes it a wlroots one with sway's
// window source; else KWin on the session bus makes it a KWin one with its
// source; else the screencopy global makes it a wlroots one without a window
// source.
[[nodiscard]] DetectedSession detect(const EnvironmentReader& environment,
                                     const SwayProbe& swayAnswers,
                                     const ScreencopyProbe& hasScreencopy = nullptr,
                                     const KWinProbe& kwin = nullptr);

// The same for this process's environment and the real socket.
[[nodiscard]] DetectedSession detect();

[[nodiscard]] const char* name(SessionKind kind);

}  // namespace WaylandSession
