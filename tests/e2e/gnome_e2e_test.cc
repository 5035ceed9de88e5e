// The helper in a headless GNOME Shell session with our extension: GTK 3 and
// GTK 4 windows on native Wayland and a GTK 3 window on Xwayland, held to
// what the shell itself says (through a test-only reference extension).
// Runs inside `with-gnome` (the build sets that up); the cases share the one
// session and run in order: the last turns our extension off and on again.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "decoded_png.h"
#include "desktop_e2e_support.h"
#include "gnome_e2e_support.h"

namespace {

using nlohmann::json;

constexpr const char* kUuid = "computer-use@quenlor.app";
constexpr const char* kService = "app.quenlor.ComputerUse";

std::string str(pid_t pid) { return std::to_string(pid); }

struct Subject {
  int gtk;  // 0: the Qt 5 fixture
  const char* backend;
  const char* appId;
  const char* title;
  const char* colour;  // #rrggbb
  const char* scale;   // GDK_SCALE, as GNOME has X11 apps on dense screens
};

constexpr Subject kSubjects[] = {
    {3, "wayland", "org.example.GnomeGtk3", "GTK 3 on Wayland", "#c03050", "1"},
    {4, "wayland", "org.example.GnomeGtk4", "GTK 4 on Wayland", "#30a050", "1"},
    {3, "x11", "org.example.GnomeScaled", "GTK 3 on Xwayland at scale 2", "#a030a0", "2"},
    {3, "x11", "org.example.GnomeXwayland", "GTK 3 on Xwayland", "#3050c0", "1"},
    {0, "wayland", nullptr, "Qt 5 on Wayland", "#2050a0", "1"},
};

const json* appOf(const json& apps, pid_t pid) {
  for (const json& app : apps) {
    if (app.value("pid", -1) == pid) return &app;
  }
  return nullptr;
}

bool near(const json& a, const json& b, int slack = 2) {
  for (const char* k : {"x", "y", "w", "h"}) {
    if (std::abs(a.value(k, -100000) - b.value(k, 100000)) > slack) return false;
  }
  return true;
}

bool inside(const json& frame, const json& outer) {
  const int x = frame["x"], y = frame["y"], w = frame["w"], h = frame["h"];
  const int ox = outer["x"], oy = outer["y"], ow = outer["w"], oh = outer["h"];
  return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb parseColour(const std::string& hex) {
  const long v = std::strtol(hex.c_str() + 1, nullptr, 16);
  return {static_cast<int>(v >> 16 & 0xff), static_cast<int>(v >> 8 & 0xff),
          static_cast<int>(v & 0xff)};
}

bool close(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 10 && std::abs(a.g - b.g) <= 10 && std::abs(a.b - b.b) <= 10;
}

json reply(const std::vector<std::string>& arguments) {
  ClientRun run = runClient(arguments);
  std::vector<json> r = replies(run, 1);
  if (run.status != 0 || r.size() != 1) return {{"run", run.output}};
  return r[0];
}

bool waitAccessible(pid_t pid) {
  return runProgram({"/usr/bin/python3", QUENLOR_WAIT_A11Y, str(pid), "1", "20"}).has_value();
}

std::optional<json> probe(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {QUENLOR_HELPER, "--probe"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto out = runProgram(argv);
  if (!out) return std::nullopt;
  return json::parse(*out, nullptr, false);
}

class GnomeE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Windows open over each other at the centre: the lower ones are covered.
    (void)runProgram({"gsettings", "set", "org.gnome.mutter", "center-new-windows", "true"});
  }
};

TEST_F(GnomeE2eTest, AppsWindowsFramesElementsScreenshotsAndFocus) {
  ASSERT_NE(getenv("QUENLOR_GNOME_SHELL_PID"), nullptr) << "run inside with-gnome";
  ASSERT_TRUE(nameOwned(kService)) << "our extension is not running";
  std::vector<std::unique_ptr<WindowApp>> apps;
  for (const Subject& s : kSubjects) {
    if (s.gtk == 0) {
      apps.push_back(std::make_unique<QtWindowApp>(s.title));
    } else {
      apps.push_back(std::make_unique<GtkWindowApp>(
          s.gtk, s.backend, s.appId, s.title, s.colour,
          std::vector<std::string>{std::string("GDK_SCALE=") + s.scale}));
    }
    ASSERT_TRUE(apps.back()->ok()) << s.title << ": " << apps.back()->error();
    // Qt's top-level is no "frame" that the waiting script counts.
    if (s.gtk != 0) {
      ASSERT_TRUE(waitAccessible(apps.back()->pid())) << s.title;
    }
    ASSERT_FALSE(shellWindow(apps.back()->pid()).is_null()) << s.title;
  }

  // Every app by its own pid and application id; the shell is none.
  const json listed = reply({"apps"});
  ASSERT_TRUE(listed.value("ok", false)) << listed.dump();
  const pid_t shellPid = std::atoi(getenv("QUENLOR_GNOME_SHELL_PID"));
  EXPECT_EQ(appOf(listed["result"], shellPid), nullptr) << listed.dump();
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const json* app = appOf(listed["result"], apps[i]->pid());
    ASSERT_NE(app, nullptr) << kSubjects[i].title << " " << listed.dump();
    if (kSubjects[i].appId != nullptr) {
      EXPECT_EQ((*app)["bundleId"], kSubjects[i].appId);
    }
    EXPECT_EQ((*app)["hidden"], false);
  }
  // Addressing the shell itself is refused as for any non-app.
  const json shellState = reply({"windows", "--pid", str(shellPid)});
  EXPECT_EQ(shellState.value("code", ""), "never") << shellState.dump();

  for (std::size_t i = 0; i < apps.size(); ++i) {
    SCOPED_TRACE(kSubjects[i].title);
    const pid_t pid = apps[i]->pid();
    const json shell = shellWindow(pid);
    ASSERT_FALSE(shell.is_null());
    const json content = shell["content"];

    const json windows = reply({"windows", "--pid", str(pid)});
    ASSERT_TRUE(windows.value("ok", false)) << windows.dump();
    ASSERT_EQ(windows["result"].size(), 1u) << windows.dump();
    const json& window = windows["result"][0];
    // Qt leaves its window's accessible name empty.
    if (kSubjects[i].gtk != 0) {
      EXPECT_EQ(window["title"], kSubjects[i].title);
    }
    EXPECT_TRUE(near(window["frame"], content)) << window.dump() << " vs " << content.dump();
    EXPECT_FALSE(window.contains("frameRelativeTo"));
    EXPECT_EQ(window["minimized"], false);

    // Elements inside the window; the swatch where the screenshot shows its
    // colour, which holds the toolkit's origin rule and the pixels at once.
    ScratchDir scratch;
    const std::string file = scratch.path("shot.png");
    const json state =
        reply({"state", "--pid", str(pid), "--max-nodes", "200", "--screenshot", file});
    ASSERT_TRUE(state.value("ok", false)) << state.dump().substr(0, 2000);
    const json& result = state["result"];
    EXPECT_FALSE(result.contains("screenshotError")) << result.dump().substr(0, 800);
    EXPECT_TRUE(near(result["frame"], content)) << result["frame"].dump();
    const json* swatch = nullptr;
    for (const json& element : result["elements"]) {
      if (!element.contains("frame")) continue;
      EXPECT_TRUE(inside(element["frame"], content)) << element.dump() << " in " << content.dump();
      if (element.value("title", "") == "Colour swatch") swatch = &element;
    }
    ASSERT_NE(swatch, nullptr) << result.dump().substr(0, 3000);

    const auto picture = readPngFile(file);
    ASSERT_TRUE(picture.has_value());
    const double w = content["w"].get<double>(), h = content["h"].get<double>();
    const double scale = std::min(2.0, 1568 / std::max(w, h));
    EXPECT_EQ(picture->width, static_cast<std::uint32_t>(w * scale));
    EXPECT_EQ(picture->height, static_cast<std::uint32_t>(h * scale));
    const json& f = (*swatch)["frame"];
    const double cx = f["x"].get<double>() + f["w"].get<double>() / 2 - content["x"].get<double>();
    const double cy = f["y"].get<double>() + f["h"].get<double>() / 2 - content["y"].get<double>();
    const auto [r, g, b] =
        picture->at(static_cast<std::uint32_t>(cx * scale), static_cast<std::uint32_t>(cy * scale));
    const Rgb seen{r, g, b};
    EXPECT_TRUE(close(seen, parseColour(kSubjects[i].colour)))
        << "swatch at " << f.dump() << " shows " << seen.r << "," << seen.g << "," << seen.b;
  }

  // The others lie under the last, which opened over them at the centre:
  // their swatches above were their own colours, so covered windows are
  // captured with their own pixels. Held here so that the case stays one.
  const json top = shellWindow(apps.back()->pid());
  for (std::size_t i = 0; i + 1 < apps.size(); ++i) {
    const json lower = shellWindow(apps[i]->pid());
    const json& a = lower["content"];
    const json& b = top["content"];
    const int cx = a["x"].get<int>() + a["w"].get<int>() / 2;
    const int cy = a["y"].get<int>() + a["h"].get<int>() / 2;
    EXPECT_TRUE(cx > b["x"].get<int>() && cx < b["x"].get<int>() + b["w"].get<int>() &&
                cy > b["y"].get<int>() && cy < b["y"].get<int>() + b["h"].get<int>())
        << "not covered: " << a.dump() << " under " << b.dump();
  }

  // Focus follows the shell's, whichever toolkit and backend.
  for (std::size_t i = 0; i < apps.size(); ++i) {
    SCOPED_TRACE(kSubjects[i].title);
    ASSERT_TRUE(focusWindow(apps[i]->pid()));
    const json now = reply({"apps"});
    ASSERT_TRUE(now.value("ok", false)) << now.dump();
    for (std::size_t j = 0; j < apps.size(); ++j) {
      const json* app = appOf(now["result"], apps[j]->pid());
      ASSERT_NE(app, nullptr);
      EXPECT_EQ((*app)["active"], i == j) << kSubjects[j].title << " " << now.dump();
    }
    const json windows = reply({"windows", "--pid", str(apps[i]->pid())});
    ASSERT_TRUE(windows.value("ok", false)) << windows.dump();
    EXPECT_EQ(windows["result"][0].value("main", false), true) << windows.dump();
  }
}

TEST_F(GnomeE2eTest, ExtensionRefusesEveryOtherCaller) {
  GtkWindowApp app(4, "wayland", "org.example.GnomeRefused", "Refused caller", "#808000");
  ASSERT_TRUE(app.ok()) << app.error();
  // Another process of the same user (python here, not the helper): every
  // method and property read is denied, and the descriptor stays empty.
  const char* script = R"PY(
import dbus, os, sys
bus = dbus.SessionBus()
obj = bus.get_object('app.quenlor.ComputerUse', '/app/quenlor/ComputerUse/Windows',
                     introspect=False)
fd = os.memfd_create('stranger')
calls = [
    lambda: obj.List(dbus_interface='app.quenlor.ComputerUse.Windows1'),
    lambda: obj.Capture(dbus.UInt64(1), dbus.types.UnixFd(fd),
                        dbus_interface='app.quenlor.ComputerUse.Windows1'),
    lambda: obj.Get('app.quenlor.ComputerUse.Windows1', 'Version',
                    dbus_interface='org.freedesktop.DBus.Properties'),
    lambda: obj.GetAll('app.quenlor.ComputerUse.Windows1',
                       dbus_interface='org.freedesktop.DBus.Properties'),
]
for call in calls:
    try:
        call()
        print('answered')
    except dbus.DBusException as e:
        print(e.get_dbus_name())
print('bytes', os.fstat(fd).st_size)
)PY";
  auto out = runProgram({"/usr/bin/python3", "-c", script});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out,
            "org.freedesktop.DBus.Error.AccessDenied\n"
            "org.freedesktop.DBus.Error.AccessDenied\n"
            "org.freedesktop.DBus.Error.AccessDenied\n"
            "org.freedesktop.DBus.Error.AccessDenied\n"
            "bytes 0\n");
  // The helper itself is admitted meanwhile.
  EXPECT_EQ(probe().value_or(json())["screenRecording"], true);
}

TEST_F(GnomeE2eTest, WithoutTheExtensionTheFallbackAnswersAndAskingEnablesIt) {
  GtkWindowApp native(3, "wayland", "org.example.GnomeFallback", "Fallback native", "#a0a030");
  GtkWindowApp xwayland(3, "x11", "org.example.GnomeFallbackX", "Fallback X11", "#30a0a0");
  // GNOME has GTK's X11 apps draw at window scale 2 on dense screens: their
  // frames are then in GTK's pixels, half the X server's.
  GtkWindowApp scaled(3, "x11", "org.example.GnomeScaledX", "Scaled X11", "#a030a0",
                      {"GDK_SCALE=2"});
  ASSERT_TRUE(native.ok()) << native.error();
  ASSERT_TRUE(xwayland.ok()) << xwayland.error();
  ASSERT_TRUE(scaled.ok()) << scaled.error();
  ASSERT_TRUE(waitAccessible(native.pid()));
  ASSERT_TRUE(waitAccessible(xwayland.pid()));
  ASSERT_TRUE(waitAccessible(scaled.pid()));

  // Off, as for a user who never turned it on (the shell drops it at once).
  ASSERT_TRUE(runProgram({"gnome-extensions", "disable", kUuid}).has_value());
  ASSERT_TRUE(awaitName(kService, false, 10));
  EXPECT_EQ(probe().value_or(json())["screenRecording"], false);

  // Apps from the accessibility bus, the shell never among them; the native
  // window relative to itself, the Xwayland one placed by the X11 rules.
  const json listed = reply({"apps"});
  ASSERT_TRUE(listed.value("ok", false)) << listed.dump();
  const pid_t shellPid = std::atoi(getenv("QUENLOR_GNOME_SHELL_PID"));
  EXPECT_EQ(appOf(listed["result"], shellPid), nullptr) << listed.dump();
  EXPECT_NE(appOf(listed["result"], native.pid()), nullptr) << listed.dump();
  EXPECT_NE(appOf(listed["result"], xwayland.pid()), nullptr) << listed.dump();

  const json nativeWindows = reply({"windows", "--pid", str(native.pid())});
  ASSERT_TRUE(nativeWindows.value("ok", false)) << nativeWindows.dump();
  ASSERT_EQ(nativeWindows["result"].size(), 1u) << nativeWindows.dump();
  EXPECT_EQ(nativeWindows["result"][0].value("frameRelativeTo", ""), "window");

  for (const GtkWindowApp* x : {&xwayland, &scaled}) {
    const json xWindows = reply({"windows", "--pid", str(x->pid())});
    ASSERT_TRUE(xWindows.value("ok", false)) << xWindows.dump();
    ASSERT_EQ(xWindows["result"].size(), 1u) << xWindows.dump();
    const json shell = shellWindow(x->pid());
    EXPECT_TRUE(near(xWindows["result"][0]["frame"], shell["content"]))
        << xWindows.dump() << " vs " << shell.dump();
    const json xState = reply({"state", "--pid", str(x->pid()), "--max-nodes", "5"});
    EXPECT_TRUE(xState.value("ok", false)) << xState.dump();
  }

  // The refusal says what to run.
  ScratchDir scratch;
  const json state = reply({"state", "--pid", str(native.pid()), "--max-nodes", "5", "--screenshot",
                            scratch.path("none.png")});
  ASSERT_TRUE(state.value("ok", false)) << state.dump();
  const std::string why = state["result"].value("screenshotError", "");
  EXPECT_NE(why.find(std::string("gnome-extensions enable ") + kUuid), std::string::npos) << why;

  // Asking for screen recording turns it on; this shell loads it at once.
  const auto asked = probe({"--ask", "screenRecording"});
  ASSERT_TRUE(asked.has_value());
  ASSERT_TRUE(awaitName(kService, true, 10));
  EXPECT_EQ(probe().value_or(json())["screenRecording"], true);
  const json placed = reply({"windows", "--pid", str(native.pid())});
  ASSERT_TRUE(placed.value("ok", false)) << placed.dump();
  EXPECT_TRUE(near(placed["result"][0]["frame"], shellWindow(native.pid())["content"]))
      << placed.dump();
}

}  // namespace
