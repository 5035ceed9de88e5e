#pragma once
// Window capture on a compositor with the wlroots screen copy extension:
// the region of the screen where the window's content is, refused when
// anything else could show in it (see coverRefusal).

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/screen_capture.h"
#include "platform/wayland/window_places.h"

// Each call waits at most this long for the compositor.
inline constexpr std::chrono::milliseconds kWaylandAnswerBound{3000};

// Construction only records state. Each call opens a connection of its own
// and closes it before returning, so nothing the compositor sends between
// requests piles up. Calls are serialised.
class WlrScreenCapture : public ScreenCapture {
 public:
  explicit WlrScreenCapture(std::shared_ptr<WaylandWindowPlaces> places);

  // The compositor can be reached and offers screen copies into shared
  // memory. One that does not answer in time counts as there: the capture
  // then reports it.
  bool accessGranted() override;
  std::optional<std::string> unavailable() override;
  // wlroots compositors copy without a prompt.
  void requestAccess() override {}
  std::vector<CaptureWindow> windows() override;
  bool copiesScreen() override { return true; }
  // Throws WindowCovered when another window or surface could show in the
  // copy (coverRefusal), when what X11 apps draw over the windows cannot be
  // known, or when part of the window is off its output; PlatformError
  // otherwise.
  Image capture(const CaptureWindow& window, std::uint32_t width, std::uint32_t height,
                const std::vector<std::int32_t>& mayShow,
                CaptureFit fit = CaptureFit::Exact) override;

 private:
  std::mutex mutex_;
  std::shared_ptr<WaylandWindowPlaces> places_;
  std::string missing_;  // why the last accessGranted() said no; empty before
};

// The sentence for Wayland sessions whose compositor has no screen copy.
inline constexpr const char* kNoWaylandCaptureReason =
    "Screenshots need a Wayland compositor that offers wlroots screen copies (such as sway); "
    "this one does not.";
