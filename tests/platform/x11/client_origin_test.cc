// Choosing an app's X11 window for an accessible window, and its client area.
#include "platform/x11/client_origin.h"

#include <gtest/gtest.h>

namespace {

// The x doubles as the window's identity, which chosen() hands back, so windows in one list need
// different x values; y plays no part.
X11ClientWindow window(std::int32_t x, std::int32_t width, std::int32_t height, const char* title) {
  return {x, 0, width, height, title};
}

// Reduces the chosen window to its x, and no choice to nullopt, so one comparison covers both
// outcomes.
std::optional<std::int32_t> chosen(const std::vector<X11ClientWindow>& windows,
                                   const std::string& title, std::int32_t width,
                                   std::int32_t height) {
  auto found = X11ClientOrigin::choose(windows, title, width, height);
  if (!found) return std::nullopt;
  return found->x;
}

TEST(X11ClientOriginTest, ChoosesByTitleAndSizeThenEitherThenTheOnlyWindow) {
  // Title and size overlap on purpose: 1 and 3 share a title, 1 and 2 share a size. Only the pair
  // "Main" at 400x300 singles out window 1.
  std::vector<X11ClientWindow> windows{window(1, 400, 300, "Main"), window(2, 400, 300, "Other"),
                                       window(3, 200, 100, "Main"), window(4, 640, 480, "")};
  EXPECT_EQ(chosen(windows, "Main", 400, 300), 1);
  EXPECT_EQ(chosen(windows, "", 640, 480), 4);                 // empty accessible name: size alone
  EXPECT_EQ(chosen(windows, "Gone", 200, 100), 3);             // title changed since: size
  EXPECT_EQ(chosen(windows, "Other", 1, 1), 2);                // resized since: title
  EXPECT_EQ(chosen(windows, "", 400, 300), std::nullopt);      // two of that size
  EXPECT_EQ(chosen(windows, "Main", 999, 999), std::nullopt);  // two of that title
  // A lone window is taken though neither its title nor its 10x10 size agrees.
  EXPECT_EQ(chosen({window(9, 10, 10, "Only")}, "", 1, 1), 9);
  EXPECT_EQ(chosen({}, "Main", 400, 300), std::nullopt);
}

TEST(X11ClientOriginTest, ClientAreaLeavesOutSaneShadowMarginsOnly) {
  // The margins come as left, right, top, bottom: x is 100+20, y is 50+10, width is 500-20-20 and
  // height is 400-10-30.
  auto area = X11ClientOrigin::clientArea(100, 50, 500, 400, {20, 20, 10, 30});
  EXPECT_EQ(area.x, 120);
  EXPECT_EQ(area.y, 60);
  EXPECT_EQ(area.width, 460);
  EXPECT_EQ(area.height, 360);
  struct Case {
    const char* label;
    std::vector<long> margins;
  };
  // Margins that can't be right are dropped as a whole, not clamped, so the full rectangle comes
  // back. 300+300 exceeds the width of 500, and 1L << 40 needs a 64-bit long and doesn't fit in 32
  // bits.
  const Case ignored[] = {
      {"none", {}},
      {"too few", {1, 2, 3}},
      {"negative", {-5, 0, 0, 0}},
      {"wider than the window", {300, 300, 0, 0}},
      {"huge", {1L << 40, 0, 0, 0}},
  };
  for (const Case& c : ignored) {
    auto whole = X11ClientOrigin::clientArea(100, 50, 500, 400, c.margins);
    EXPECT_EQ(whole.x, 100) << c.label;
    EXPECT_EQ(whole.y, 50) << c.label;
    EXPECT_EQ(whole.width, 500) << c.label;
    EXPECT_EQ(whole.height, 400) << c.label;
  }
}

TEST(X11ClientOriginTest, AWindowInsideTheBorderItsToolkitDrawsIsInsetByThatBorder) {
  const X11ClientWindow client{240, 160, 420, 354, "GTK4 fixture"};
  struct Case {
    const char* label;
    double width, height;
    std::pair<std::int32_t, std::int32_t> inset;
  };
  // The inset is half the difference in size: (420-410)/2 and (354-344)/2 both give 5. 410x354
  // would give 5 and 0, and 200x100 would give 110 and 127, so neither counts as an even border.
  // Values like 1e300 have no int32 equivalent.
  const Case cases[] = {
      {"GTK 4's solid border, no compositor", 410, 344, {5, 5}},
      {"the client area itself", 420, 354, {0, 0}},
      {"larger than the client area", 430, 364, {0, 0}},
      {"smaller on one axis only", 410, 354, {0, 0}},
      {"far smaller: another size, no border", 200, 100, {0, 0}},
      {"nonsense", -1e300, 1e300, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(X11ClientOrigin::windowInset(client, c.width, c.height), c.inset) << c.label;
  }
}

}  // namespace
