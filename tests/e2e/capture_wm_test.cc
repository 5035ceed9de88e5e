// Window frames and captures of a real GTK 3 app with a dialog, under no
// window manager, a reparenting one (openbox) and a compositing one (xfwm4
// with its compositor, where GTK draws shadows around the dialog). Runs under
// with-desktop --a11y; each test starts its window manager and app and stops
// exactly those, by process group.
// gtest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "capture/shot.h"
#include "decoded_png.h"
#include "fake_platform.h"
#include "platform/atspi/accessibility.h"
#include "platform/x11/capture/screen_capture.h"
#include "platform/x11/framed_accessibility.h"
#include "window_manager.h"

namespace {

constexpr std::uint32_t kMainColour = 0x2050a0;
constexpr std::uint32_t kDialogColour = 0xc03050;

struct WmCase {
  const char* name;
  Manager manager;
  // Points between the dialog's edge and its colour: GTK 3 draws a solid
  // border of its own around a client-side decorated window where nothing
  // composites (and sets no _GTK_FRAME_EXTENTS for it); with a compositor it
  // draws shadows instead, which the client area leaves out.
  std::uint32_t dialogBorder;
};

void PrintTo(const WmCase& c, std::ostream* os) { *os << c.name; }

bool near(std::uint32_t rgba, std::uint32_t rgb) {
  for (const int shift : {24, 16, 8}) {
    const int got = static_cast<int>((rgba >> shift) & 0xff);
    const int want = static_cast<int>((rgb >> (shift - 8)) & 0xff);
    if (std::abs(got - want) > 2) return false;
  }
  return (rgba & 0xff) == 0xff;
}

struct AccessibleWindow {
  std::string title;
  WindowRect frame;
};

// The app's windows as the accessibility adapter reports them.
std::vector<AccessibleWindow> accessibleWindows(Accessibility& a11y, pid_t pid) {
  std::vector<AccessibleWindow> out;
  const ElementRef app = a11y.application(pid);
  const AttrValue windows = a11y.attribute(app, Attr::Windows);
  const auto* list = std::get_if<std::vector<ElementRef>>(&windows);
  if (!list) return out;
  for (const ElementRef& window : *list) {
    const AttrValue title = a11y.attribute(window, Attr::Title);
    const AttrValue position = a11y.attribute(window, Attr::Position);
    const AttrValue size = a11y.attribute(window, Attr::Size);
    const auto* t = std::get_if<std::string>(&title);
    const auto* p = std::get_if<GeometryValue>(&position);
    const auto* s = std::get_if<GeometryValue>(&size);
    if (!t || !p || !s) continue;
    out.push_back({*t, {p->first, p->second, s->first, s->second}});
  }
  return out;
}

class CaptureUnderWm : public ::testing::TestWithParam<WmCase> {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "run under with-desktop --a11y";
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  Display* display_ = nullptr;
};

// The frame the accessibility side reports for each window (what "windows"
// and "state" give) equals the capture candidate's frame, the client area; the dialog's screenshot
// is the dialog alone (its colour to the very edges: no shadow margin, no decorations), opaque RGB;
// the main window's is the main window.
TEST_P(CaptureUnderWm, FramesAgreeAndTheImageIsTheWindow) {
  const WindowManager wm(GetParam().manager);
  ASSERT_EQ(wm.error(), "");
  int out = -1;
  Started app({QUENLOR_FIXTURE_DIALOG}, &out);
  ASSERT_GT(app.pid(), 0);
  std::string said;
  char ch = 0;
  while (out >= 0 && read(out, &ch, 1) == 1 && ch != '\n') said += ch;
  if (out >= 0) close(out);
  ASSERT_EQ(said.rfind("ready ", 0), 0u) << said;

  // As the program composes it: frames of windows become the client area.
  X11FramedAccessibility a11y(std::make_unique<AtspiAccessibility>());
  std::vector<AccessibleWindow> reported;
  ASSERT_TRUE(waitFor([&] {
    reported = accessibleWindows(a11y, app.pid());
    return reported.size() == 2;
  })) << "the app's two windows did not appear on the accessibility bus";

  LinuxScreenCapture capture;
  std::map<std::string, CaptureWindow> candidates;
  for (const auto& window : capture.windows()) {
    if (window.ownerPid == app.pid() && window.title) candidates[*window.title] = window;
  }
  std::map<std::string, WindowRect> frames;
  for (const auto& window : reported) {
    SCOPED_TRACE(window.title);
    ASSERT_EQ(candidates.count(window.title), 1u);
    const WindowRect& candidate = candidates[window.title].frame;
    EXPECT_EQ(window.frame.x, candidate.x);
    EXPECT_EQ(window.frame.y, candidate.y);
    EXPECT_EQ(window.frame.width, candidate.width);
    EXPECT_EQ(window.frame.height, candidate.height);
    frames[window.title] = window.frame;
  }
  ASSERT_EQ(frames.count("Fixture dialog"), 1u);
  ASSERT_EQ(frames.count("Fixture main"), 1u);

  FakePlatform fakes;
  Platform base = fakes.platform();
  Platform platform{base.system, base.accessibility, base.apps, capture, base.identity};
  for (const auto& [title, colour] : std::map<std::string, std::uint32_t>{
           {"Fixture dialog", kDialogColour}, {"Fixture main", kMainColour}}) {
    SCOPED_TRACE(title);
    const WindowRect& frame = frames[title];
    const auto bytes = decodeBase64(Inspect::shot(app.pid(), frame, title, platform));
    ASSERT_TRUE(bytes.has_value());
    const auto png = decodePng(*bytes);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->colorType, 2);  // RGB, no alpha channel
    // Two pixels per point at these sizes: the image is the frame, scaled.
    EXPECT_EQ(png->width, static_cast<std::uint32_t>(frame.width * 2));
    EXPECT_EQ(png->height, static_cast<std::uint32_t>(frame.height * 2));
    const std::uint32_t w = png->width, h = png->height;
    EXPECT_TRUE(near(png->pixel(w / 4, h / 2), colour)) << "not this window";
    // From the middles of the four edges (the corners may be rounded)
    // inwards: the window's colour starts at the edge, or after GTK's own
    // border, never after a shadow margin (23 points and more) or the
    // window manager's title bar.
    const std::uint32_t border = title == "Fixture dialog" ? GetParam().dialogBorder : 0;
    const std::pair<int, int> steps[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (const auto& [dx, dy] : steps) {
      std::uint32_t x = dx == 0 ? w / 2 : (dx > 0 ? 0 : w - 1);
      std::uint32_t y = dy == 0 ? h / 2 : (dy > 0 ? 0 : h - 1);
      std::uint32_t inset = 0;
      const std::uint32_t edge = png->pixel(x, y);
      while (inset < 2 * border + 1 && !near(png->pixel(x, y), colour)) {
        x += static_cast<std::uint32_t>(dx);
        y += static_cast<std::uint32_t>(dy);
        ++inset;
      }
      EXPECT_LE(inset, 2 * border)
          << "from the edge " << dx << "," << dy << ": " << std::hex << edge;
      EXPECT_GT(edge >> 8, 0x202020u) << "a dark (transparent) margin at " << dx << "," << dy;
    }
    if (title == "Fixture dialog") {
      // The accessibility side may name a window otherwise than its X11
      // title; the frame decides first, so the dialog is still the one.
      const auto renamed = decodePng(
          decodeBase64(Inspect::shot(app.pid(), frame, std::string("Question"), platform)).value());
      ASSERT_TRUE(renamed.has_value());
      EXPECT_TRUE(near(renamed->pixel(renamed->width / 4, renamed->height / 2), colour));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Managers, CaptureUnderWm,
                         testing::Values(WmCase{"NoWindowManager", Manager::none, 6},
                                         WmCase{"Openbox", Manager::openbox, 6},
                                         WmCase{"Xfwm4Compositing", Manager::xfwm4Compositing, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
