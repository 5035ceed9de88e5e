// Screenshots on a wlroots compositor: the GTK 3 fixture on native Wayland
// under a headless sway (run under with-wayland), its dialog floating over its
// main window. The windows' places come from sway's IPC as the helper reads
// them. The test starts the app and stops exactly it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "capture/shot.h"
#include "capture_wayland_support.h"
#include "common/inspect_error.h"
#include "decoded_png.h"
#include "fake_platform.h"
#include "platform/wayland/compositor_window_places.h"
#include "platform/wayland/sway/ipc.h"
#include "platform/wayland/wlr/screen_capture.h"
#include "platform/x11/override_redirect.h"

namespace {

using CaptureWayland::near;
using CaptureWayland::Started;

constexpr std::uint32_t kMainColour = 0x2050a0;
constexpr std::uint32_t kDialogColour = 0xc03050;

std::shared_ptr<CompositorWindowPlaces> swayPlaces() {
  const char* socket = std::getenv("SWAYSOCK");
  auto windows = std::make_shared<WaylandWindows>(
      std::make_unique<SwaySource>(socket != nullptr ? socket : ""), nullptr);
  return std::make_shared<CompositorWindowPlaces>(windows, X11OverrideRedirect::shownOnDisplay);
}

class CaptureWaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "run under with-wayland";
    setenv("GDK_BACKEND", "wayland", 1);
    app_.emplace(std::vector<std::string>{QUENLOR_FIXTURE_DIALOG});
    ASSERT_GT(app_->pid(), 0);
    ASSERT_EQ(app_->firstLine().rfind("ready ", 0), 0u);
  }

  std::optional<WaylandWindowPlace> placeOf(const std::string& title) {
    for (const auto& p : places_->windows()) {
      if (p.title == title && p.pid == app_->pid()) return p;
    }
    return std::nullopt;
  }

  // The screenshot as the service answers it: decoded PNG or the refusal.
  struct Outcome {
    std::optional<DecodedPng> png;
    std::string refusal;
  };
  Outcome shoot(const WaylandWindowPlace& place, const Inspect::CaptureSize& size = {}) {
    Platform p = fakes_.platform();
    Platform real{p.system, p.accessibility, p.apps, capture_, p.identity};
    Outcome outcome;
    try {
      const std::string text = Inspect::shot(app_->pid(), place.content, place.title, real, size);
      const auto bytes = decodeBase64(text);
      if (bytes) outcome.png = decodePng(*bytes);
    } catch (const InspectError& e) {
      outcome.refusal = e.code() + ": " + e.message();
    }
    return outcome;
  }

  std::optional<Started> app_;
  std::shared_ptr<CompositorWindowPlaces> places_ = swayPlaces();
  WlrScreenCapture capture_{places_};
  FakePlatform fakes_;
};

// One session for every step: each test pays for starting sway.
TEST_F(CaptureWaylandTest, CapturesAWindowOnlyWhenNothingElseShowsInIt) {
  EXPECT_TRUE(capture_.accessGranted());
  // The dialog floats over the main window, which would show through its
  // rounded corners (and wherever else it were see-through).
  const auto dialog = placeOf("Fixture dialog");
  ASSERT_TRUE(dialog.has_value());
  const Outcome over = shoot(*dialog);
  EXPECT_FALSE(over.png.has_value());
  EXPECT_EQ(over.refusal,
            "window-covered: Another window lies beneath this one and could show through it.");

  const auto main = placeOf("Fixture main");
  ASSERT_TRUE(main.has_value());
  const Outcome covered = shoot(*main);
  EXPECT_FALSE(covered.png.has_value());
  EXPECT_EQ(covered.refusal, "window-covered: The window is covered by another window.");

  // Out of the way (the scratchpad hides it), the main window shows whole:
  // its content rectangle is exact to the pixel, so even the corners show
  // its colour rather than sway's border.
  CaptureWayland::run("swaymsg '[title=\"Fixture dialog\"] move scratchpad' >/dev/null");
  ASSERT_FALSE(placeOf("Fixture dialog").has_value());
  const auto shown = placeOf("Fixture main");
  ASSERT_TRUE(shown.has_value());
  const Outcome whole = shoot(*shown);
  ASSERT_TRUE(whole.png.has_value()) << whole.refusal;
  // Wider than 1568 pixels at 2 per point: the longer side is cut to 1568.
  EXPECT_EQ(whole.png->width, 1568u);
  EXPECT_EQ(whole.png->height,
            static_cast<std::uint32_t>(shown->content.height * 1568 / shown->content.width));
  const std::uint32_t mw = whole.png->width, mh = whole.png->height;
  for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{mw - 1, 0u}, std::pair{0u, mh - 1},
                             std::pair{mw - 1, mh - 1}, std::pair{mw / 2, mh / 2}}) {
    EXPECT_TRUE(near(whole.png->pixel(x, y), kMainColour))
        << x << "," << y << " is " << std::hex << whole.png->pixel(x, y);
  }

  // The dialog alone on the workspace, with nothing beneath: captured.
  CaptureWayland::run(
      "swaymsg '[title=\"Fixture main\"] move scratchpad' >/dev/null && "
      "swaymsg '[title=\"Fixture dialog\"] scratchpad show' >/dev/null");
  ASSERT_FALSE(placeOf("Fixture main").has_value());
  const auto alone = placeOf("Fixture dialog");
  ASSERT_TRUE(alone.has_value());
  const Outcome shot = shoot(*alone);
  ASSERT_TRUE(shot.png.has_value()) << shot.refusal;
  // Under 1568 pixels on the longer side: 2 pixels per point.
  EXPECT_EQ(shot.png->width, static_cast<std::uint32_t>(alone->content.width * 2));
  EXPECT_EQ(shot.png->height, static_cast<std::uint32_t>(alone->content.height * 2));
  // Inside, away from the rounded corners of the header bar.
  const std::uint32_t w = shot.png->width, h = shot.png->height;
  for (const auto& [x, y] : {std::pair{w / 2, h / 2}, std::pair{w / 4, h * 3 / 4},
                             std::pair{w - 8, h - 8}, std::pair{8u, h / 2}}) {
    EXPECT_TRUE(near(shot.png->pixel(x, y), kDialogColour))
        << x << "," << y << " is " << std::hex << shot.png->pixel(x, y);
  }

  // At the display's own density: the output's pixels of the window, which
  // follow the output's scale while the window's points stay.
  Inspect::CaptureSize display;
  display.displayDensity = true;
  struct Density {
    const char* scale;
    double pixelsPerPoint;
  };
  for (const Density d : {Density{"1", 1.0}, Density{"2", 2.0}, Density{"1.5", 1.5}}) {
    // Sway leaves a floating window where it was: back into the smaller
    // logical output.
    CaptureWayland::run(std::string("swaymsg output HEADLESS-1 scale ") + d.scale +
                        " >/dev/null && swaymsg '[title=\"Fixture dialog\"] move position "
                        "center' >/dev/null");
    const auto place = placeOf("Fixture dialog");
    ASSERT_TRUE(place.has_value()) << d.scale;
    const Outcome dense = shoot(*place, display);
    ASSERT_TRUE(dense.png.has_value()) << d.scale << ": " << dense.refusal;
    // The copied region is whole output pixels around the window's points.
    EXPECT_NEAR(dense.png->width, place->content.width * d.pixelsPerPoint, 2) << d.scale;
    EXPECT_NEAR(dense.png->height, place->content.height * d.pixelsPerPoint, 2) << d.scale;
    EXPECT_TRUE(near(dense.png->pixel(dense.png->width / 2, dense.png->height / 2), kDialogColour))
        << d.scale;
  }
  CaptureWayland::run("swaymsg output HEADLESS-1 scale 1 >/dev/null");
}

}  // namespace
