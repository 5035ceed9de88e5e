// The windows of a Wayland session during one request: which processes are
// native clients and which compositor window an accessible window is.
#include "platform/wayland/windows.h"

#include <gtest/gtest.h>

namespace {

class FakeSource final : public CompositorSource {
 public:
  std::optional<std::vector<CompositorWindow>> windows() override {
    ++asked;
    return list;
  }
  std::optional<std::vector<CompositorWindow>> list;
  int asked = 0;
};

CompositorWindow window(std::int32_t pid, const char* title, double width, double height,
                        double x = 0, bool xwayland = false) {
  CompositorWindow w;
  w.pid = pid;
  w.title = title;
  w.content = {x, 0, width, height};
  w.xwayland = xwayland;
  return w;
}

std::optional<double> chosen(const std::vector<CompositorWindow>& windows, const char* title,
                             std::int32_t width, std::int32_t height) {
  auto found = WaylandWindows::choose(windows, title, width, height);
  if (!found) return std::nullopt;
  return found->content.x;
}

TEST(WaylandWindowsTest, MatchesByTitleThenSize) {
  std::vector<CompositorWindow> windows{
      window(1, "Main", 400, 300, 1), window(1, "Other", 400, 300, 2),
      window(1, "Main", 200, 100, 3), window(1, "Tool", 640, 480, 4)};
  EXPECT_EQ(chosen(windows, "Other", 1, 1), 2);                  // title, whatever the size
  EXPECT_EQ(chosen(windows, "Gone", 640, 480), 4);               // no such title: size
  EXPECT_EQ(chosen(windows, "", 640, 480), 4);                   // no title: size
  EXPECT_EQ(chosen(windows, "Main", 200, 100), 3);               // two of that title: size
  EXPECT_EQ(chosen(windows, "Gone", 400, 300), std::nullopt);    // two of that size
  EXPECT_EQ(chosen({window(1, "Only", 5, 5, 9)}, "", 1, 1), 9);  // no name: the only one
  EXPECT_EQ(chosen({window(1, "Only", 5, 5, 9)}, "Else", 1, 1), std::nullopt);
  EXPECT_EQ(chosen({}, "Main", 400, 300), std::nullopt);
}

TEST(WaylandWindowsTest, AsksTheCompositorOncePerRequest) {
  auto source = std::make_unique<FakeSource>();
  FakeSource& fake = *source;
  fake.list =
      std::vector<CompositorWindow>{window(1, "A", 10, 10), window(2, "X", 10, 10, 0, true)};
  WaylandWindows windows(std::move(source), nullptr);
  EXPECT_TRUE(windows.native(1));
  EXPECT_FALSE(windows.native(2));  // an Xwayland client keeps the X11 rules
  EXPECT_FALSE(windows.native(3));  // unknown to the compositor
  EXPECT_TRUE(windows.match(1, "A", 10, 10));
  EXPECT_FALSE(windows.match(2, "X", 10, 10));  // Xwayland windows are never matched here
  EXPECT_EQ(fake.asked, 1);
  windows.newRequest(std::chrono::steady_clock::now());
  fake.list.reset();  // the compositor stopped answering
  EXPECT_FALSE(windows.native(1));
  EXPECT_FALSE(windows.match(1, "A", 10, 10));
  EXPECT_EQ(fake.asked, 2);
}

TEST(WaylandWindowsTest, WithoutASourceNativeMeansNoX11Window) {
  WaylandWindows windows(nullptr, [](std::int32_t pid) { return pid == 7; });
  EXPECT_FALSE(windows.hasSource());
  EXPECT_FALSE(windows.native(7));
  EXPECT_TRUE(windows.native(8));
  EXPECT_FALSE(windows.native(0));
  EXPECT_FALSE(windows.windows());
}

TEST(WaylandWindowsTest, XwaylandOwnersComeFromTheX11Side) {
  auto source = std::make_unique<FakeSource>();
  // The compositor believes the claimed pid 2; the X server knows better.
  source->list =
      std::vector<CompositorWindow>{window(1, "A", 10, 10), window(2, "X", 10, 10, 0, true)};
  WaylandWindows windows(std::move(source), nullptr, [](std::vector<CompositorWindow>& list) {
    for (CompositorWindow& w : list) {
      if (w.xwayland) w.pid = 3;
    }
  });
  ASSERT_TRUE(windows.windows());
  EXPECT_EQ((*windows.windows())[0].pid, 1);
  EXPECT_EQ((*windows.windows())[1].pid, 3);
}

}  // namespace
