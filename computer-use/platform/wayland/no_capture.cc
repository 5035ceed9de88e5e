/*
 * Stands for a session without screen capture: nothing is ever captured, and asking for access
 * changes nothing. The query for the reason returns the text that the window list and the capture
 * throw as PlatformError.
 */
#include "platform/wayland/no_capture.h"

#include "platform/platform_error.h"

namespace {

constexpr const char* reason =
    "Screenshots are not available in this Wayland session: the compositor offers no "
    "screen capture interface that works without asking.";

class WaylandNoCapture final : public ScreenCapture {
 public:
  bool accessGranted() override { return false; }
  void requestAccess() override {}
  std::optional<std::string> unavailable() override { return std::string(reason); }
  // Throws instead of returning an empty list, which would read as a session with no windows open.
  std::vector<CaptureWindow> windows() override { throw PlatformError(reason); }
  Image capture(const CaptureWindow&, std::uint32_t, std::uint32_t,
                const std::vector<std::int32_t>&, CaptureFit = CaptureFit::Exact) override {
    throw PlatformError(reason);
  }
};

}  // namespace

std::unique_ptr<ScreenCapture> makeWaylandNoCapture() {
  return std::make_unique<WaylandNoCapture>();
}
