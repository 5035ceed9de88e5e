// A Swing app through the helper, with the Java ATK wrapper: the wrapper
// gives a frame's extents as -1 and a dialog's place off by its owner's, so
// both windows are found by their titles among the app's X11 windows. Its
// elements' extents are screen coordinates, where X11 shows them. Under no
// window manager, a reparenting one (openbox) and a compositing one (xfwm4).
// Runs inside with-desktop --a11y; skipped where Java or the wrapper is
// missing.
// gtest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "atspi_e2e_support.h"
#include "decoded_png.h"
#include "desktop_e2e_support.h"
#include "toolkits_wm_x11.h"
#include "window_manager.h"

namespace {

using Json = nlohmann::json;

const char* const kFrameTitle = "Swing fixture";
const char* const kDialogTitle = "Swing dialog";

struct SwingCase {
  const char* name;
  Manager manager;
};

void PrintTo(const SwingCase& c, std::ostream* os) { *os << c.name; }

// Why the fixture cannot run here; empty when it can.
std::string missing() {
  if (std::string(QUENLOR_SWING_CLASSES).empty()) return "javac was not found at build time";
  for (const char* file : {QUENLOR_JAVA, QUENLOR_ATK_WRAPPER_JAR, QUENLOR_ATK_WRAPPER_JNI}) {
    if (std::string(file).empty() || access(file, R_OK) != 0) {
      return std::string(
                 "java or the ATK wrapper (libatk-wrapper-java, "
                 "libatk-wrapper-java-jni) is missing: ") +
             (*file ? file : "not found at build time");
    }
  }
  return {};
}

// The wrapper is switched on by the fixture's own command line: OpenJDK
// loads no assistive technology unless told to.
std::vector<std::string> swingFixture() {
  return {QUENLOR_JAVA,
          "-Djavax.accessibility.assistive_technologies=org.GNOME.Accessibility.AtkWrapper",
          "-cp",
          std::string(QUENLOR_SWING_CLASSES) + ":" + QUENLOR_ATK_WRAPPER_JAR,
          "SwingFixture",
          kFrameTitle,
          "--dialog"};
}

// "state" of one window with a screenshot; null on failure (reported).
Json stateOf(const std::string& pid, const Json& window, const std::string& png) {
  ClientRun run =
      runClient({"state", "--pid", pid, "--window", std::to_string(window["window"].get<int>()),
                 "--max-nodes", "500", "--screenshot", png});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<Json> reply = replies(run, 1);
  if (reply.size() != 1 || reply[0].value("ok", false) != true) {
    ADD_FAILURE() << run.output;
    return nullptr;
  }
  return reply[0]["result"];
}

// What the wrapper gives for elements, checked against X11: screen
// coordinates inside the window's client area, which the root pane fills
// exactly.
void expectElementsWhereX11ShowsThem(const Json& state, const WindowRect& area,
                                     const std::vector<std::string>& titles) {
  const Json& elements = state["elements"];
  ASSERT_GT(elements.size(), titles.size()) << state.dump();
  bool filled = false;
  for (const Json& e : elements) {
    if (e.value("depth", 0) == 0 || !e.contains("frame")) continue;
    const WindowRect f = frameOf(e["frame"]);
    EXPECT_TRUE(f.x >= area.x && f.y >= area.y && f.x + f.width <= area.x + area.width &&
                f.y + f.height <= area.y + area.height)
        << "outside the window " << describe(area) << ": " << e.dump();
    if (describe(f) == describe(area)) filled = true;
  }
  EXPECT_TRUE(filled) << "no element fills the client area " << describe(area) << ": "
                      << elements.dump();
  for (const std::string& title : titles) {
    const Json* e = titled(elements, title);
    ASSERT_NE(e, nullptr) << title << " not in " << elements.dump();
    EXPECT_TRUE(e->contains("frame")) << e->dump();
  }
}

class SwingUnderWm : public testing::TestWithParam<SwingCase> {};

TEST_P(SwingUnderWm, FrameAndModalDialogAreListedFramedAndCaptured) {
  if (const std::string why = missing(); !why.empty()) GTEST_SKIP() << why;
  WindowManager manager(GetParam().manager);
  ASSERT_EQ(manager.error(), "");
  AtspiTestApp app(swingFixture(), 2);
  ASSERT_TRUE(app.ok()) << app.error();
  X11Truth x11;
  ASSERT_TRUE(x11.ok()) << "run under with-desktop --a11y";
  std::optional<X11Truth::Client> frameClient, dialogClient;
  ASSERT_TRUE(waitFor([&] {
    frameClient = x11.client(kFrameTitle);
    dialogClient = x11.client(kDialogTitle);
    return frameClient && dialogClient;
  })) << "no X11 windows titled "
      << kFrameTitle << " and " << kDialogTitle;

  // "windows": both, framed by their X11 client areas.
  const std::string pid = std::to_string(app.pid());
  ClientRun run = runClient({"windows", "--pid", pid});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<Json> reply = replies(run, 1);
  ASSERT_EQ(reply.size(), 1u) << run.output;
  ASSERT_EQ(reply[0].value("ok", false), true) << reply[0].dump();
  const Json& windows = reply[0]["result"];
  EXPECT_EQ(windows.size(), 2u) << windows.dump();
  const Json* frame = titled(windows, kFrameTitle);
  const Json* dialog = titled(windows, kDialogTitle);
  ASSERT_NE(frame, nullptr) << windows.dump();
  EXPECT_NE(dialog, nullptr) << "the modal dialog is left out: " << windows.dump();
  for (const auto& [window, client] : {std::pair{frame, frameClient}, {dialog, dialogClient}}) {
    if (window == nullptr) continue;
    EXPECT_EQ(describe(frameOf(window->value("frame", Json::object()))), describe(client->area))
        << window->dump();
  }

  // "state" of each: its elements where X11 shows them, and a screenshot of
  // the client area's size (two pixels per point).
  ScratchDir scratch;
  const struct {
    const Json* window;
    WindowRect area;
    std::vector<std::string> titles;
  } reads[] = {{frame, frameClient->area, {"Swing label", "Swing check", "Open dialog"}},
               {dialog, dialogClient->area, {"Dialog label", "Dialog OK"}}};
  for (const auto& read : reads) {
    if (read.window == nullptr) continue;
    SCOPED_TRACE((*read.window)["title"].get<std::string>());
    const std::string png = scratch.path("window.png");
    const Json state = stateOf(pid, *read.window, png);
    ASSERT_FALSE(state.is_null());
    EXPECT_FALSE(state.contains("screenshotError")) << state.dump().substr(0, 400);
    EXPECT_EQ(describe(frameOf(state.value("frame", Json::object()))), describe(read.area));
    expectElementsWhereX11ShowsThem(state, read.area, read.titles);
    const auto image = decodePng(fileBytes(png));
    ASSERT_TRUE(image.has_value()) << state.dump().substr(0, 400);
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(read.area.width * 2));
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(read.area.height * 2));
    std::remove(png.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Managers, SwingUnderWm,
                         testing::Values(SwingCase{"NoWindowManager", Manager::none},
                                         SwingCase{"Openbox", Manager::openbox},
                                         SwingCase{"Xfwm4Compositing", Manager::xfwm4Compositing}),
                         [](const testing::TestParamInfo<SwingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
