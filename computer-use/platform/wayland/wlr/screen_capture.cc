/*
 * Captures a window by copying the part of the screen where its content lies, after checking that
 * nothing else could show there. capture() reads the window places afresh, builds a cover scene
 * from their order, asks coverRefusal, and only then connects to the compositor, maps the content
 * to an output region, copies it and scales the result. accessGranted() leaves its reason in
 * missing_ for unavailable() to return. One mutex guards that reason and the use of places_.
 */
#include "platform/wayland/wlr/screen_capture.h"

#include <algorithm>

#include "platform/platform_error.h"
#include "platform/wayland/socket.h"
#include "platform/wayland/wlr/capture_region.h"
#include "platform/wayland/wlr/screencopy.h"
#include "platform/wayland/wlr/window_cover.h"
#include "platform/x11/capture/scale.h"

namespace {

WaylandDeadline deadline() { return std::chrono::steady_clock::now() + kWaylandAnswerBound; }

// The others around target on its output (all of them where outputs are
// unknown), split at it.
CoverScene sceneOf(const std::vector<WaylandWindowPlace>& places, std::size_t target) {
  CoverScene scene;
  const WaylandWindowPlace& window = places[target];
  scene.content = window.content;
  scene.opaque = window.opaque;
  scene.usable = window.usable;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const WaylandWindowPlace& other = places[i];
    if (i == target) continue;
    // Only two known and different output names rule a window out; when either is empty the window
    // stays in the scene and is checked for overlap.
    if (!window.output.empty() && !other.output.empty() && other.output != window.output) continue;
    // A place without a frame draws at least its content.
    const bool framed = other.frame.width != 0 && other.frame.height != 0;
    // places runs from the topmost window down, so a lower index than the target's means above it:
    // for target 2, entries 0 and 1 go above and 3 onwards below.
    const StackedWindow stacked{framed ? other.frame : other.content, other.pid};
    (i < target ? scene.above : scene.below).push_back(stacked);
  }
  return scene;
}

}  // namespace

WlrScreenCapture::WlrScreenCapture(std::shared_ptr<WaylandWindowPlaces> places)
    : places_(std::move(places)) {}

bool WlrScreenCapture::accessGranted() {
  const std::lock_guard lock(mutex_);
  // Cleared first so that unavailable() does not repeat a reason from an earlier check once this
  // one succeeds.
  missing_.clear();
  try {
    if (WlrScreencopy::connect(deadline())->canCopy()) return true;
    missing_ = kNoWaylandCaptureReason;
  } catch (const WaylandTimeout&) {
    return true;
  } catch (const PlatformError& error) {
    missing_ = std::string("The Wayland compositor cannot be reached (") + error.what() + ").";
  }
  return false;
}

std::optional<std::string> WlrScreenCapture::unavailable() {
  const std::lock_guard lock(mutex_);
  if (missing_.empty()) return std::nullopt;
  return missing_;
}

std::vector<CaptureWindow> WlrScreenCapture::windows() {
  const std::lock_guard lock(mutex_);
  std::vector<CaptureWindow> listed;
  for (const WaylandWindowPlace& place : places_->windows()) {
    CaptureWindow window;
    window.id = place.id;
    window.ownerPid = place.pid;
    window.frame = place.content;
    window.title = place.title;
    listed.push_back(std::move(window));
  }
  return listed;
}

Image WlrScreenCapture::capture(const CaptureWindow& window, std::uint32_t width,
                                std::uint32_t height, const std::vector<std::int32_t>& mayShow,
                                CaptureFit fit) {
  const std::lock_guard lock(mutex_);
  // Read afresh: the window may have moved or been covered since the list.
  const std::vector<WaylandWindowPlace> places = places_->windows();
  const auto found = std::find_if(places.begin(), places.end(),
                                  [&window](const auto& p) { return p.id == window.id; });
  if (found == places.end()) throw PlatformError("The window is no longer shown.");
  CoverScene scene = sceneOf(places, static_cast<std::size_t>(found - places.begin()));
  const auto overlays = places_->overlays();
  if (!overlays) throw WindowCovered("What X11 apps show over the window cannot be known.");
  // Overlays carry no pid and go above the window, so one that overlaps the content refuses the
  // capture whatever mayShow holds.
  for (const WindowRect& overlay : *overlays) scene.above.push_back({overlay, std::nullopt});
  if (auto refusal = coverRefusal(scene, mayShow)) throw WindowCovered(*refusal);

  // The deadline starts only after the cover checks and is shared by the connection and the copy,
  // so both together fit in one kWaylandAnswerBound.
  const WaylandDeadline until = deadline();
  const auto copier = WlrScreencopy::connect(until);
  if (!copier->canCopy()) throw PlatformError(kNoWaylandCaptureReason);
  const auto region = regionOnOutput(found->content, found->output, copier->outputs());
  if (!region) throw WindowCovered("The window is partly off screen.");
  const ScreencopyPixels pixels = copier->captureOutputRegion(region->output, region->x, region->y,
                                                              region->width, region->height, until);

  X11Capture::Grab grab;
  grab.width = pixels.width;
  grab.height = pixels.height;
  grab.stride = static_cast<int>(pixels.stride);
  grab.format = pixels.format;
  // grab only points into pixels, which must therefore outlive the scale() call.
  grab.data = pixels.data.data();
  return X11Capture::scale(grab, width, height, fit);
}
