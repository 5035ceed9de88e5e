// Window frames in a Wayland session: from the compositor for native
// clients, at 0,0 and flagged without a compositor source, unchanged for
// Xwayland clients.
#include "platform/wayland/framed_accessibility.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace {

// Stands in for the compositor: it answers with whatever `list` holds at that moment, so a test
// can change the windows between requests, and counts how often it was asked.
class FakeSource final : public CompositorSource {
 public:
  std::optional<std::vector<CompositorWindow>> windows() override {
    ++asked;
    return list;
  }
  std::optional<std::vector<CompositorWindow>> list;
  int asked = 0;
};

// The rectangle is x, y, width, height, as in {2, 25, 956, 1053}.
CompositorWindow view(std::int32_t pid, const char* title, WindowRect content, bool focused,
                      bool xwayland = false) {
  CompositorWindow w;
  w.pid = pid;
  w.title = title;
  w.content = content;
  w.focused = focused;
  w.xwayland = xwayland;
  return w;
}

GeometryValue point(double x, double y) { return {GeometryValue::Kind::Point, x, y}; }
GeometryValue size(double w, double h) { return {GeometryValue::Kind::Size, w, h}; }

// Only `accessibility` owns anything. The two raw pointers reach into objects it keeps alive, so
// they must not be used after it is gone, and `source` stays null when made without one.
struct Framed {
  FakeAccessibility* fake = nullptr;
  FakeSource* source = nullptr;
  std::unique_ptr<WaylandFramedAccessibility> accessibility;
};

// The raw pointers are taken before the objects are moved into the adapter, since the local owners
// are empty afterwards.
Framed make(bool withSource, std::function<bool(std::int32_t)> ownsX11 = nullptr) {
  Framed f;
  auto fake = std::make_unique<FakeAccessibility>();
  f.fake = fake.get();
  std::unique_ptr<FakeSource> source;
  if (withSource) {
    source = std::make_unique<FakeSource>();
    f.source = source.get();
  }
  auto windows = std::make_shared<WaylandWindows>(std::move(source), std::move(ownsX11));
  f.accessibility =
      std::make_unique<WaylandFramedAccessibility>(std::move(fake), std::move(windows));
  return f;
}

// An accessible window as a native toolkit reports it: always at 0,0, with its own idea of which
// window is active. A test that needs another position sets it afterwards.
FakeElementRef window(const char* title, double reportedWidth, double reportedHeight, bool active) {
  auto w = fakeElement(title);
  w->set(Attr::Title, std::string(title))
      .set(Attr::Position, point(0, 0))
      .set(Attr::Size, size(reportedWidth, reportedHeight))
      .set(Attr::Main, active);
  return w;
}

// Asks through the adapter under test, not the fake behind it. std::get throws if the answer is
// not a list of elements, which fails the test.
std::vector<ElementRef> windowsOf(Framed& f, std::int32_t pid) {
  auto app = f.accessibility->application(pid);
  return std::get<std::vector<ElementRef>>(f.accessibility->attribute(app, Attr::Windows));
}

// A value that is missing or no bool gives nullopt, so it cannot pass for false in a comparison.
std::optional<bool> flag(Framed& f, const ElementRef& e, Attr attr) {
  auto value = f.accessibility->attribute(e, attr);
  auto* b = std::get_if<bool>(&value);
  if (b == nullptr) return std::nullopt;
  return *b;
}

bool absent(Framed& f, const ElementRef& e, Attr attr) {
  return std::holds_alternative<std::monostate>(f.accessibility->attribute(e, attr));
}

// Anything but geometry turns into a default value here; whether an attribute is missing at all is
// for absent to tell.
GeometryValue geometry(Framed& f, const ElementRef& e, Attr attr) {
  auto value = f.accessibility->attribute(e, attr);
  auto* g = std::get_if<GeometryValue>(&value);
  return g ? *g : GeometryValue{};
}

// The two sides disagree on purpose, so each value read shows where it came from. Both native
// windows measure 956 by 1053, so size alone cannot tell them apart, and the toolkit calls Main
// active while the compositor has the focus on Tools.
TEST(WaylandFramedAccessibilityTest, NativeWindowsTakeTheCompositorsFrameAndFocus) {
  Framed f = make(true);
  f.source->list = std::vector<CompositorWindow>{view(10, "Main", {2, 25, 956, 1053}, false),
                                                 view(10, "Tools", {962, 25, 956, 1053}, true),
                                                 view(20, "X", {300, 200, 400, 300}, true, true)};
  f.fake->addApplication(10, {window("Main", 956, 1053, true), window("Tools", 956, 1053, false)});
  auto xwindow = window("X", 400, 300, false);
  // One off from the compositor's 300,200, and inactive where the compositor says focused: 301 and
  // false can only be the X11 side's answer.
  xwindow->set(Attr::Position, point(301, 201));
  f.fake->addApplication(20, {xwindow});

  // Setting a deadline starts a request. The window list is fetched once and serves the reads that
  // follow, for both processes, until the next deadline is set.
  f.accessibility->setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  auto windows = windowsOf(f, 10);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(geometry(f, windows[0], Attr::Position).first, 2);
  EXPECT_EQ(geometry(f, windows[0], Attr::Position).second, 25);
  EXPECT_EQ(geometry(f, windows[1], Attr::Position).first, 962);
  EXPECT_EQ(geometry(f, windows[1], Attr::Size).first, 956);
  // The compositor's focus over the toolkit's ACTIVE flag.
  EXPECT_EQ(flag(f, windows[0], Attr::Main), false);
  EXPECT_EQ(flag(f, windows[1], Attr::Main), true);
  EXPECT_TRUE(f.accessibility->framesOnScreen(windows[0]));

  // An Xwayland client: what the X11 side reports, untouched.
  auto xwindows = windowsOf(f, 20);
  ASSERT_EQ(xwindows.size(), 1u);
  EXPECT_EQ(geometry(f, xwindows[0], Attr::Position).first, 301);
  EXPECT_EQ(flag(f, xwindows[0], Attr::Main), false);
  EXPECT_EQ(f.source->asked, 1);  // once for the whole request

  // A native window the compositor does not show (no title, no size of its
  // own there) has no place at all.
  f.accessibility->setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  // The change comes after the new deadline and is still seen, because the list is fetched at the
  // first read and not when the deadline is set.
  f.source->list->erase(f.source->list->begin());
  // With Main erased, the front is Tools. Its width is now 600 against the toolkit's 956, so the
  // size no longer matches and the title has to.
  f.source->list->front().content = {962, 25, 600, 1053};
  windows = windowsOf(f, 10);
  // No position at all, rather than the toolkit's 0,0, which would look like a real place on the
  // screen.
  EXPECT_TRUE(absent(f, windows[0], Attr::Position));
  EXPECT_EQ(geometry(f, windows[1], Attr::Position).first, 962);  // by its title
  EXPECT_EQ(geometry(f, windows[1], Attr::Size).first, 600);
  EXPECT_EQ(f.source->asked, 2);
}

// With no compositor to ask, the callback alone tells the two kinds of client apart: pid 20
// belongs to the X server, pid 10 is native.
TEST(WaylandFramedAccessibilityTest, WithoutASourceWindowsAreTheOriginOfTheirFrames) {
  Framed f = make(false, [](std::int32_t pid) { return pid == 20; });
  auto native = window("Main", 640, 480, true);
  // Not 0,0, so that the zeros expected below show the reported position was replaced and not
  // passed on.
  native->set(Attr::Position, point(17, 17));
  f.fake->addApplication(10, {native});
  auto x = window("X", 400, 300, true);
  x->set(Attr::Position, point(301, 201));
  f.fake->addApplication(20, {x});

  auto windows = windowsOf(f, 10);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(geometry(f, windows[0], Attr::Position).first, 0);
  EXPECT_EQ(geometry(f, windows[0], Attr::Position).second, 0);
  EXPECT_EQ(geometry(f, windows[0], Attr::Size).first, 640);
  // The flag that goes with the 0,0 frame: its coordinates count from the window's own corner and
  // must not be taken for screen positions.
  EXPECT_FALSE(f.accessibility->framesOnScreen(windows[0]));
  EXPECT_EQ(flag(f, windows[0], Attr::Main), true);  // the toolkit's

  // An X11 client of the same session is placed by the X server.
  auto xwindows = windowsOf(f, 20);
  EXPECT_EQ(geometry(f, xwindows[0], Attr::Position).first, 301);
  EXPECT_TRUE(f.accessibility->framesOnScreen(xwindows[0]));
}

}  // namespace
