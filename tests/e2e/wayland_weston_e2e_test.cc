// The helper on a Wayland compositor without a window source (headless
// weston): apps from the accessibility bus, frames relative to the window
// and flagged so, and screenshots refused with the reason. Runs inside
// `with-wayland --compositor weston` (the build sets that up).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "desktop_e2e_support.h"

namespace {

using nlohmann::json;

std::string str(pid_t pid) { return std::to_string(pid); }

TEST(WaylandWestonE2eTest, AccessibilityAloneWithWindowRelativeFrames) {
  ASSERT_NE(getenv("WAYLAND_DISPLAY"), nullptr) << "run inside with-wayland";
  ASSERT_EQ(getenv("SWAYSOCK"), nullptr);
  setenv("GDK_BACKEND", "wayland", 1);
  FixtureApp fixture({.plain = true});
  ASSERT_TRUE(fixture.ok()) << fixture.error();

  ScratchDir scratch;
  ClientRun run =
      runClient({"status", "apps", "windows", "--pid", str(fixture.pid()), "state", "--pid",
                 str(fixture.pid()), "--screenshot", scratch.path("shot.png")});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 4);
  ASSERT_EQ(r.size(), 4u) << run.output;

  // No capture path, and the probe says so.
  EXPECT_EQ(r[0]["result"]["screenRecording"], false) << r[0].dump();

  ASSERT_TRUE(r[1].value("ok", false)) << r[1].dump();
  bool listed = false;
  for (const json& app : r[1]["result"]) {
    if (app.value("pid", -1) != fixture.pid()) continue;
    listed = true;
    EXPECT_FALSE(app.value("bundleId", "").empty()) << app.dump();
    EXPECT_EQ(app["hidden"], false);
  }
  EXPECT_TRUE(listed) << r[1].dump();

  ASSERT_TRUE(r[2].value("ok", false)) << r[2].dump();
  ASSERT_EQ(r[2]["result"].size(), 1u) << r[2].dump();
  const json& window = r[2]["result"][0];
  EXPECT_EQ(window["frameRelativeTo"], "window") << window.dump();
  EXPECT_EQ(window["frame"]["x"], 0);
  EXPECT_EQ(window["frame"]["y"], 0);

  ASSERT_TRUE(r[3].value("ok", false)) << r[3].dump();
  const json& state = r[3]["result"];
  EXPECT_EQ(state["frameRelativeTo"], "window");
  EXPECT_FALSE(state.contains("png"));
  EXPECT_EQ(state.value("screenshotError", ""),
            "Screenshots are not available in this Wayland session: the compositor offers no "
            "screen capture interface that works without asking.")
      << state.dump();
  // Element frames are inside the window, counted from its corner.
  for (const json& element : state["elements"]) {
    if (!element.contains("frame")) continue;
    EXPECT_GE(element["frame"]["x"].get<int>(), 0) << element.dump();
    EXPECT_GE(element["frame"]["y"].get<int>(), 0) << element.dump();
  }
}

}  // namespace
