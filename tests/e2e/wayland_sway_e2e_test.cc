// The helper in a headless sway session: the GTK fixture on native Wayland
// and a plain X client on Xwayland, against what sway itself says. Runs
// inside `with-wayland` (the build sets that up).
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "desktop_e2e_support.h"
#include "wayland_e2e_support.h"

namespace {

using nlohmann::json;

std::string str(pid_t pid) { return std::to_string(pid); }

const json* appOf(const json& apps, pid_t pid) {
  for (const json& app : apps) {
    if (app.value("pid", -1) == pid) return &app;
  }
  return nullptr;
}

// The content of a view on screen: its rect and, inside, its window_rect.
json contentOf(const json& view) {
  const json& rect = view["rect"];
  const json& inner = view["window_rect"];
  return {{"x", rect["x"].get<int>() + inner["x"].get<int>()},
          {"y", rect["y"].get<int>() + inner["y"].get<int>()},
          {"w", inner["width"]},
          {"h", inner["height"]}};
}

bool inside(const json& frame, const json& outer) {
  const int x = frame["x"], y = frame["y"], w = frame["w"], h = frame["h"];
  const int ox = outer["x"], oy = outer["y"], ow = outer["w"], oh = outer["h"];
  return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}

bool focus(pid_t pid) {
  return commandOutput("swaymsg '[pid=" + str(pid) + "] focus' >/dev/null").has_value();
}

TEST(WaylandSwayE2eTest, AppsWindowsFramesAndFocus) {
  ASSERT_NE(getenv("SWAYSOCK"), nullptr) << "run inside with-wayland";
  setenv("GDK_BACKEND", "wayland", 1);
  FixtureApp fixture({.plain = true});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  XClient x("xclient", "XClient", "Plain X client");
  ASSERT_TRUE(x.ok()) << x.error();
  ASSERT_TRUE(awaitSwayView(fixture.pid(), 10));
  ASSERT_TRUE(awaitSwayView(x.pid(), 10));

  ASSERT_TRUE(focus(fixture.pid()));
  const json view = swayView(swayTree(), fixture.pid());
  ASSERT_EQ(view.value("shell", ""), "xdg_shell") << view.dump();
  const json content = contentOf(view);

  ClientRun run = runClient({"apps", "windows", "--pid", str(fixture.pid()), "state", "--pid",
                             str(fixture.pid()), "--max-nodes", "300"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 3);
  ASSERT_EQ(r.size(), 3u) << run.output;

  // Both apps, by their own pids: the native one with its app_id, the X one
  // (no accessibility at all) by its class.
  ASSERT_TRUE(r[0].value("ok", false)) << r[0].dump();
  const json* app = appOf(r[0]["result"], fixture.pid());
  const json* xapp = appOf(r[0]["result"], x.pid());
  ASSERT_NE(app, nullptr) << r[0].dump();
  ASSERT_NE(xapp, nullptr) << r[0].dump();
  // GTK 3 gives its program name as the app_id outside GNOME (the
  // application id goes only through GNOME's own protocol).
  EXPECT_EQ((*app)["bundleId"], view["app_id"]);
  EXPECT_EQ((*app)["bundleId"], "fixture-app");
  EXPECT_EQ((*app)["active"], true);
  EXPECT_EQ((*app)["hidden"], false);
  EXPECT_EQ((*xapp)["bundleId"], "xclient");
  EXPECT_EQ((*xapp)["name"], "XClient");
  EXPECT_EQ((*xapp)["active"], false);

  // The window's frame is sway's content rectangle, on screen.
  ASSERT_TRUE(r[1].value("ok", false)) << r[1].dump();
  ASSERT_EQ(r[1]["result"].size(), 1u) << r[1].dump();
  const json& window = r[1]["result"][0];
  EXPECT_EQ(window["title"], "Fixture plain");
  EXPECT_EQ(window["frame"], content) << view.dump();
  EXPECT_EQ(window.value("main", false), true);
  EXPECT_FALSE(window.contains("frameRelativeTo"));

  // Every element's frame lies inside it, and there are elements besides
  // the window itself.
  ASSERT_TRUE(r[2].value("ok", false)) << r[2].dump();
  const json& state = r[2]["result"];
  EXPECT_EQ(state["frame"], content);
  EXPECT_FALSE(state.contains("frameRelativeTo"));
  int framed = 0;
  for (const json& element : state["elements"]) {
    if (!element.contains("frame")) continue;
    ++framed;
    EXPECT_TRUE(inside(element["frame"], content)) << element.dump() << " in " << content.dump();
  }
  EXPECT_GT(framed, 1) << state.dump();

  // The native window's screenshot comes from the compositor's screen copy:
  // the size rule applied to sway's content, and the fixture's own pixels
  // (more than one colour, not a black or empty copy). sway floats the
  // fixed-size window over the X client, which could show through it: the X
  // client moves to another workspace first.
  ASSERT_TRUE(
      commandOutput("swaymsg '[pid=" + str(x.pid()) + "] move to workspace away' >/dev/null"));
  ScratchDir scratch;
  const std::string file = scratch.path("native.png");
  ClientRun shot =
      runClient({"state", "--pid", str(fixture.pid()), "--max-nodes", "5", "--screenshot", file});
  ASSERT_EQ(shot.status, 0) << shot.output;
  std::vector<json> s = replies(shot, 1);
  ASSERT_EQ(s.size(), 1u) << shot.output;
  ASSERT_TRUE(s[0].value("ok", false)) << s[0].dump().substr(0, 2000);
  EXPECT_EQ(s[0]["result"].value("screenshotError", ""), "");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  const double w = content["w"].get<double>(), h = content["h"].get<double>();
  const double scale = std::min(2.0, 1568 / std::max(w, h));
  EXPECT_EQ(image.width, static_cast<png_uint_32>(w * scale));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(h * scale));
  std::vector<std::uint32_t> colours;
  for (std::size_t i = 0; i + 2 < pixels.size() && colours.size() < 3; i += 3) {
    const auto colour =
        static_cast<std::uint32_t>(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
    if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
      colours.push_back(colour);
    }
  }
  EXPECT_GE(colours.size(), 3u);

  // Focus moves to the X client: "active" follows.
  ASSERT_TRUE(focus(x.pid()));
  ClientRun after = runClient({"apps"});
  ASSERT_EQ(after.status, 0) << after.output;
  std::vector<json> a = replies(after, 1);
  ASSERT_EQ(a.size(), 1u);
  app = appOf(a[0]["result"], fixture.pid());
  xapp = appOf(a[0]["result"], x.pid());
  ASSERT_NE(app, nullptr) << a[0].dump();
  ASSERT_NE(xapp, nullptr) << a[0].dump();
  EXPECT_EQ((*app)["active"], false);
  EXPECT_EQ((*xapp)["active"], true);
}

// The screenshot of a state, or the refusal that took its place.
struct StateShot {
  bool ok = false;
  bool png = false;
  std::string refusal;
  std::string reply;
};

StateShot stateShot(pid_t pid) {
  ScratchDir scratch;
  const std::string file = scratch.path("shot.png");
  StateShot out;
  ClientRun run = runClient({"state", "--pid", str(pid), "--max-nodes", "5", "--screenshot", file});
  std::vector<json> r = replies(run, 1);
  if (run.status != 0 || r.size() != 1) {
    out.reply = run.output;
    return out;
  }
  out.reply = r[0].dump().substr(0, 2000);
  out.ok = r[0].value("ok", false);
  if (!out.ok) return out;
  out.refusal = r[0]["result"].value("screenshotError", "");
  out.png = access(file.c_str(), F_OK) == 0;
  return out;
}

// A copy of the screen shows whatever lies beneath a see-through window: an
// allowed app's transparent window floating over a deny-listed app's window
// must not hand out the deny-listed window's pixels. Nor may a menu an X11
// app maps past the window manager show in another app's screenshot.
TEST(WaylandSwayE2eTest, NothingBeneathOrOverAWindowShowsInItsScreenshot) {
  ASSERT_NE(getenv("SWAYSOCK"), nullptr) << "run inside with-wayland";
  setenv("GDK_BACKEND", "wayland", 1);
  // A workspace of its own, whatever an earlier test left shown.
  ASSERT_TRUE(commandOutput("swaymsg workspace see-through >/dev/null"));
  XClient vault("keepassxc", "KeePassXC", "Vault");
  ASSERT_TRUE(vault.ok()) << vault.error();
  ASSERT_TRUE(awaitSwayView(vault.pid(), 10));
  FixtureApp glass({.plain = true, .seeThrough = true});
  ASSERT_TRUE(glass.ok()) << glass.error();
  ASSERT_TRUE(awaitSwayView(glass.pid(), 10));

  // The vault fills the workspace; the transparent window floats over it.
  ASSERT_TRUE(commandOutput("swaymsg '[pid=" + str(glass.pid()) +
                            "] floating enable, move position 200 200' >/dev/null"));
  const json tree = swayTree();
  const json over = contentOf(swayView(tree, glass.pid()));
  const json under = contentOf(swayView(tree, vault.pid()));
  ASSERT_TRUE(inside(over, under)) << over.dump() << " over " << under.dump();

  // The deny list refuses the vault itself; the transparent app is allowed.
  ClientRun listed = runClient({"apps"});
  std::vector<json> a = replies(listed, 1);
  ASSERT_EQ(a.size(), 1u) << listed.output;
  EXPECT_EQ(appOf(a[0]["result"], vault.pid()), nullptr) << a[0].dump();
  EXPECT_NE(appOf(a[0]["result"], glass.pid()), nullptr) << a[0].dump();

  StateShot beneath = stateShot(glass.pid());
  ASSERT_TRUE(beneath.ok) << beneath.reply;
  EXPECT_FALSE(beneath.png);
  EXPECT_EQ(beneath.refusal, "Another window lies beneath this one and could show through it.")
      << beneath.reply;

  // With nothing beneath it, the same window is captured.
  ASSERT_TRUE(
      commandOutput("swaymsg '[pid=" + str(vault.pid()) + "] move to workspace aside' >/dev/null"));
  StateShot alone = stateShot(glass.pid());
  ASSERT_TRUE(alone.ok) << alone.reply;
  EXPECT_TRUE(alone.png) << alone.reply;
  EXPECT_EQ(alone.refusal, "");

  // An override-redirect X11 window (a menu, a tooltip) that sway does not
  // list, drawn over the window.
  ASSERT_TRUE(
      commandOutput("swaymsg '[pid=" + str(glass.pid()) + "] move position 100 100' >/dev/null"));
  XClient menu("menu", "Menu", "Menu", true);
  ASSERT_TRUE(menu.ok()) << menu.error();
  StateShot menued = stateShot(glass.pid());
  ASSERT_TRUE(menued.ok) << menued.reply;
  EXPECT_FALSE(menued.png);
  EXPECT_EQ(menued.refusal, "The window is covered by another window.") << menued.reply;
}

}  // namespace
