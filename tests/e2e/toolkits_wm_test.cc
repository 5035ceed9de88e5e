// The GTK 4 and Qt 5 fixture apps through the helper under no window manager,
// a reparenting one (openbox) and a compositing one (xfwm4 with its
// compositor, where the GTK 4 window draws shadows around itself). One app
// start per case; what the helper says is checked against X11 and against the
// pixels of its own screenshot. Runs inside with-desktop --a11y.
// gtest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "atspi_e2e_support.h"
#include "decoded_png.h"
#include "desktop_e2e_support.h"
#include "platform/x11/framed_accessibility.h"
#include "toolkits_wm_x11.h"
#include "window_manager.h"

namespace {

using Json = nlohmann::json;

enum class Toolkit { gtk4, qt5 };

struct WmCase {
  const char* name;
  Toolkit toolkit;
  Manager manager;
};

void PrintTo(const WmCase& c, std::ostream* os) { *os << c.name; }

const char* const kGtk4Title = "GTK4 fixture";
const char* const kQtTitle = "Qt fixture X title";
const char* const kQtSecondTitle = "Qt second window";
const char* const kHiddenSecret = "gtk4-hidden-5Rq9";
const char* const kPasswordSecret = "gtk4-password-7Kd2";
const char* const kSwatch = "Colour swatch";

std::vector<std::string> fixture(Toolkit toolkit) {
  if (toolkit == Toolkit::gtk4) {
    return {"/usr/bin/python3", QUENLOR_GTK4_FIXTURE, "240", "160", "--header-bar"};
  }
  return {"/usr/bin/env",     "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
          "/usr/bin/python3", QUENLOR_QT5_FIXTURE,
          kQtTitle,           "--second-window"};
}

std::uint32_t swatchColour(Toolkit toolkit) {
  return toolkit == Toolkit::gtk4 ? 0xc03050 : 0x2050a0;
}

bool near(std::uint32_t rgba, std::uint32_t rgb) {
  for (const int shift : {24, 16, 8}) {
    const int got = static_cast<int>((rgba >> shift) & 0xff);
    const int want = static_cast<int>((rgb >> (shift - 8)) & 0xff);
    if (std::abs(got - want) > 3) return false;
  }
  return (rgba & 0xff) == 0xff;
}

const Json* appEntry(const Json& apps, std::int64_t pid) {
  for (const Json& app : apps) {
    if (app.value("pid", std::int64_t{0}) == pid) return &app;
  }
  return nullptr;
}

// Fails with the first few differing records, side by side.
void expectSameWalk(const std::vector<Json>& expected, const std::vector<Json>& actual) {
  EXPECT_EQ(expected.size(), actual.size());
  int shown = 0;
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()) && shown < 5; ++i) {
    if (expected[i] == actual[i]) continue;
    ++shown;
    ADD_FAILURE() << "element " << i << " differs\n expected: " << expected[i].dump()
                  << "\n actual:   " << actual[i].dump();
  }
}

// The results of "windows" and "apps", from one run of the helper; empty on
// failure (with the failure reported).
Json windowsAndApps(const std::string& pid) {
  ClientRun run = runClient({"windows", "--pid", pid, "apps"});
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<Json> r = replies(run, 2);
  if (r.size() != 2 || r[0].value("ok", false) != true || r[1].value("ok", false) != true) {
    ADD_FAILURE() << run.output;
    return Json::array();
  }
  return Json::array({r[0]["result"], r[1]["result"]});
}

class ToolkitsUnderWm : public testing::TestWithParam<WmCase> {};

TEST_P(ToolkitsUnderWm, WhatTheHelperSaysIsWhereTheWindowAndItsWidgetsAre) {
  const WmCase& c = GetParam();
  const bool gtk4 = c.toolkit == Toolkit::gtk4;
  const std::string title = gtk4 ? kGtk4Title : kQtTitle;
  WindowManager manager(c.manager);
  ASSERT_EQ(manager.error(), "");
  AtspiTestApp app(fixture(c.toolkit), gtk4 ? 1 : 2);
  ASSERT_TRUE(app.ok()) << app.error();
  X11Truth x11;
  ASSERT_TRUE(x11.ok()) << "run under with-desktop --a11y";
  // Where X11 shows the window's own contents.
  std::optional<X11Truth::Client> client;
  ASSERT_TRUE(waitFor([&] { return (client = x11.client(title)).has_value(); }))
      << "no X11 window titled " << title;

  // "windows": the fixture's window (and the Qt fixture's second one), titled
  // as X11 titles it, framed by its client area.
  const std::string pid = std::to_string(app.pid());
  const Json listed = windowsAndApps(pid);
  ASSERT_EQ(listed.size(), 2u);
  const Json& windows = listed[0];
  ASSERT_EQ(windows.size(), gtk4 ? 1u : 2u) << windows.dump();
  const Json* window = titled(windows, title);
  ASSERT_NE(window, nullptr) << windows.dump();
  const WindowRect frame = frameOf((*window)["frame"]);
  EXPECT_EQ(describe(frame), describe(client->area)) << "not the client area";
  EXPECT_EQ(window->value("minimized", true), false);
  if (!gtk4) {
    EXPECT_NE(titled(windows, kQtSecondTitle), nullptr) << windows.dump();
  }
  // "apps": shown.
  const Json* entry = appEntry(listed[1], app.pid());
  ASSERT_NE(entry, nullptr) << listed.dump();
  EXPECT_EQ(entry->value("hidden", true), false);

  ScratchDir scratch;
  const std::string png = scratch.path("window.png");
  ClientRun run =
      runClient({"state", "--pid", pid, "--window", std::to_string((*window)["window"].get<int>()),
                 "--max-nodes", "1500", "--screenshot", png});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<Json> stateReply = replies(run, 1);
  ASSERT_EQ(stateReply.size(), 1u) << run.output;
  ASSERT_EQ(stateReply[0].value("ok", false), true) << stateReply[0].dump();

  // "state": the same window and frame; every element inside it.
  const Json& state = stateReply[0]["result"];
  EXPECT_EQ(state["title"], title);
  EXPECT_EQ(describe(frameOf(state["frame"])), describe(frame));
  const Json& elements = state["elements"];
  ASSERT_GT(elements.size(), 3u);
  for (const Json& e : elements) {
    if (!e.contains("frame")) continue;
    const WindowRect f = frameOf(e["frame"]);
    EXPECT_TRUE(f.x >= frame.x && f.y >= frame.y && f.x + f.width <= frame.x + frame.width &&
                f.y + f.height <= frame.y + frame.height)
        << "outside the window " << describe(frame) << ": " << e.dump();
  }
  if (gtk4) {
    int secure = 0;
    for (const Json& e : elements) {
      if (e.value("secure", false)) {
        ++secure;
        EXPECT_EQ(e["value"], "[redacted]");
      }
    }
    EXPECT_EQ(secure, 2);
    EXPECT_EQ(run.output.find(kHiddenSecret), std::string::npos);
    EXPECT_EQ(run.output.find(kPasswordSecret), std::string::npos);
  }

  // The screenshot: opaque RGB, the frame's size scaled (two pixels per
  // point at this size), and the swatch where the helper says it is.
  const auto image = decodePng(fileBytes(png));
  ASSERT_TRUE(image.has_value()) << state.dump().substr(0, 300);
  EXPECT_EQ(image->colorType, 2);
  ASSERT_EQ(image->width, static_cast<std::uint32_t>(frame.width * 2));
  ASSERT_EQ(image->height, static_cast<std::uint32_t>(frame.height * 2));
  for (const auto& [x, y] : {std::pair{image->width / 2, 0u},
                             {image->width / 2, image->height - 1},
                             {0u, image->height / 2},
                             {image->width - 1, image->height / 2}}) {
    EXPECT_GT(image->pixel(x, y) >> 8, 0x202020u)
        << "a dark (shadow or transparent) edge at " << x << "," << y;
  }
  const Json* swatch = titled(elements, kSwatch);
  ASSERT_NE(swatch, nullptr) << elements.dump();
  const WindowRect s = frameOf((*swatch)["frame"]);
  const std::uint32_t colour = swatchColour(c.toolkit);
  // Image pixels of the swatch's edges: 3 pixels inside hold its colour, 4
  // pixels outside do not.
  const auto px = [&](double x) { return static_cast<std::int64_t>((x - frame.x) * 2); };
  const auto py = [&](double y) { return static_cast<std::int64_t>((y - frame.y) * 2); };
  const std::int64_t left = px(s.x), right = px(s.x + s.width) - 1;
  const std::int64_t top = py(s.y), bottom = py(s.y + s.height) - 1;
  const std::int64_t midX = (left + right) / 2, midY = (top + bottom) / 2;
  const auto at = [&](std::int64_t x, std::int64_t y) -> std::optional<std::uint32_t> {
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return std::nullopt;
    return image->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  };
  EXPECT_TRUE(near(at(midX, midY).value_or(0), colour)) << "the swatch is not at " << describe(s);
  struct Probe {
    std::int64_t x, y;
    bool inside;
  };
  const Probe probes[] = {
      {left + 3, midY, true},   {right - 3, midY, true},   {midX, top + 3, true},
      {midX, bottom - 3, true}, {left - 4, midY, false},   {right + 4, midY, false},
      {midX, top - 4, false},   {midX, bottom + 4, false},
  };
  for (const Probe& p : probes) {
    const auto pixel = at(p.x, p.y);
    ASSERT_TRUE(pixel.has_value()) << p.x << "," << p.y << " is outside the image";
    EXPECT_EQ(near(*pixel, colour), p.inside)
        << "at image pixel " << p.x << "," << p.y << " (" << std::hex << *pixel << std::dec
        << "), swatch " << describe(s) << " in " << describe(frame);
  }

  if (gtk4) {
    // The adapter's walk (window frames as the helper composes them) equals
    // an independent walk through the AT-SPI library, whose window-relative
    // GTK 4 extents are placed at X11's client area here.
    auto independent = independentWalk(app.pid(), 0, 1500);
    ASSERT_GT(independent.size(), 3u) << "the independent walk failed";
    placeGtk4(independent, client->area);
    for (bool bulk : {true, false}) {
      SCOPED_TRACE(bulk ? "bulk" : "per element");
      X11FramedAccessibility accessibility(std::make_unique<AtspiAccessibility>());
      auto ours = adapterWalk(accessibility, windowsOf(accessibility, app.pid()).at(0), 1500, bulk);
      expectSameWalk(independent, ours);
    }
  }

  if (c.manager == Manager::none) return;  // nobody to iconify the window
  // Minimised the way a client asks the window manager: "minimized" follows,
  // and "hidden" once no window of the app is shown.
  ASSERT_TRUE(x11.iconify(client->window));
  ASSERT_TRUE(waitFor([&] { return x11.iconic(client->window); })) << "never iconified";
  if (!gtk4) {
    const Json minimisedOne = windowsAndApps(pid);
    ASSERT_EQ(minimisedOne.size(), 2u);
    const Json* main = titled(minimisedOne[0], title);
    const Json* other = titled(minimisedOne[0], kQtSecondTitle);
    ASSERT_TRUE(main && other) << minimisedOne.dump();
    // The main window's accessible name is empty: its X11 title tells it
    // apart from the other window.
    EXPECT_EQ(main->value("minimized", false), true) << minimisedOne.dump();
    EXPECT_EQ(other->value("minimized", true), false) << minimisedOne.dump();
    const Json* shown = appEntry(minimisedOne[1], app.pid());
    ASSERT_NE(shown, nullptr) << minimisedOne.dump();
    EXPECT_EQ(shown->value("hidden", true), false);
    const auto second = x11.client(kQtSecondTitle);
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(x11.iconify(second->window));
    ASSERT_TRUE(waitFor([&] { return x11.iconic(second->window); })) << "never iconified";
  }
  const Json minimised = windowsAndApps(pid);
  ASSERT_EQ(minimised.size(), 2u);
  for (const Json& w : minimised[0]) EXPECT_EQ(w.value("minimized", false), true) << w.dump();
  const Json* hidden = appEntry(minimised[1], app.pid());
  ASSERT_NE(hidden, nullptr) << minimised.dump();
  EXPECT_EQ(hidden->value("hidden", false), true);
}

std::vector<WmCase> cases() {
  return {
      {"Gtk4NoWindowManager", Toolkit::gtk4, Manager::none},
      {"Gtk4Openbox", Toolkit::gtk4, Manager::openbox},
      {"Gtk4Xfwm4Compositing", Toolkit::gtk4, Manager::xfwm4Compositing},
      {"Qt5NoWindowManager", Toolkit::qt5, Manager::none},
      {"Qt5Openbox", Toolkit::qt5, Manager::openbox},
      {"Qt5Xfwm4Compositing", Toolkit::qt5, Manager::xfwm4Compositing},
  };
}

INSTANTIATE_TEST_SUITE_P(Managers, ToolkitsUnderWm, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<WmCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
