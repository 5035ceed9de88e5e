#pragma once
// Window capture in a KDE Plasma session: KWin's screenshot interface gives
// the window's own buffer (what covers it does not show). A client-decorated
// window's buffer holds its shadows: the image is cropped to the window's
// content. Minimised windows are not on screen (KWin would never answer for
// them).
//
// KWin allows its screenshot interface only to a program whose desktop file
// names it; without that file the permission is missing and unavailable()
// says which file to install.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen_capture.h"
#include "platform/wayland/kwin/bus.h"
#include "platform/wayland/kwin/screenshot.h"
#include "platform/wayland/windows.h"

namespace KWinCapture {

// A capture waits this long for KWin (23 to 56 ms on an idle machine).
inline constexpr std::chrono::milliseconds answerBound{8000};

// A capture uses the list that windows() read at most this long before.
inline constexpr std::chrono::milliseconds listReuse{500};

// The desktop file's name; the package installs it in share/applications.
inline constexpr const char* desktopFile = "com.quenlor.app.computer-use.desktop";

struct Crop {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The part of KWin's image that is the window's content: where the image is
// the window's buffer (its size at the image's scale, within a pixel), the
// content inside it; otherwise (an Xwayland window's client area) all of it.
[[nodiscard]] Crop cropOf(const CompositorWindow& window, const KWinScreenshot::Header& image);

// Why KWin refuses this program (its path as /proc/self/exe names it).
[[nodiscard]] std::string refusedReason(std::string_view programPath);

}  // namespace KWinCapture

class KWinScreenCapture : public ScreenCapture {
 public:
  KWinScreenCapture(std::shared_ptr<KWinBus> bus, std::shared_ptr<WaylandWindows> windows);

  // Asks KWin whether it lets this program capture (a request for no window).
  bool accessGranted() override;
  std::optional<std::string> unavailable() override;
  // There is no prompt: the desktop file grants it.
  void requestAccess() override {}
  // Shown windows, topmost first; minimised ones are left out.
  std::vector<CaptureWindow> windows() override;
  // The window's own pixels, whatever overlaps it: mayShow is not needed.
  Image capture(const CaptureWindow& window, std::uint32_t width, std::uint32_t height,
                const std::vector<std::int32_t>& mayShow,
                CaptureFit fit = CaptureFit::Exact) override;

 private:
  std::shared_ptr<KWinBus> bus_;
  std::shared_ptr<WaylandWindows> windows_;
  std::mutex mutex_;
  std::string missing_;  // why the last accessGranted() said no
  // The list windows() read, for the capture that follows it within the
  // same screenshot (a list costs a script run in KWin).
  std::optional<std::vector<CompositorWindow>> listed_;
  std::chrono::steady_clock::time_point listedAt_;
};
