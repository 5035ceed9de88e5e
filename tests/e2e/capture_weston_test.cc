// A compositor without the wlroots screen copy (headless weston, run under
// with-wayland --compositor weston): no capture path, and the refusal says why.
#include <gtest/gtest.h>

#include "capture/shot.h"
#include "fake_platform.h"
#include "common/inspect_error.h"
#include "platform/wayland/wlr/screen_capture.h"

namespace {

class NoPlaces : public WaylandWindowPlaces {
 public:
  std::vector<WaylandWindowPlace> windows() override { return {}; }
  std::optional<std::vector<WindowRect>> overlays() override { return std::vector<WindowRect>{}; }
};

TEST(CaptureWeston, NoScreenCopyMeansNoAccessAndAClearRefusal) {
  ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run under with-wayland";
  WlrScreenCapture capture(std::make_shared<NoPlaces>());
  EXPECT_FALSE(capture.accessGranted());
  EXPECT_EQ(capture.unavailable(), std::string(kNoWaylandCaptureReason));

  FakePlatform fakes;
  Platform p = fakes.platform();
  Platform real{p.system, p.accessibility, p.apps, capture, p.identity};
  try {
    (void)Inspect::shot(4242, {0, 0, 100, 100}, std::nullopt, real);
    ADD_FAILURE() << "captured without a capture path";
  } catch (const InspectError& e) {
    EXPECT_EQ(e.code(), "no-screen-recording");
    EXPECT_EQ(e.message(), kNoWaylandCaptureReason);
  }
}

}  // namespace
