// gtest first: Xlib's macros (None) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include "platform/x11/client_area.h"
// clang-format on

#include <cmath>
#include <string>
#include <vector>

namespace {

struct InsetsCase {
  const char* name;
  std::vector<unsigned long> items;
  std::uint32_t width, height;
  FrameInsets expected;
};

void PrintTo(const InsetsCase& c, std::ostream* os) { *os << c.name; }

class X11Insets : public ::testing::TestWithParam<InsetsCase> {};

TEST_P(X11Insets, BelievedOnlyWhereTheyFit) {
  const auto& c = GetParam();
  const FrameInsets got = X11ClientArea::insets(c.items, c.width, c.height);
  EXPECT_EQ(got.left, c.expected.left);
  EXPECT_EQ(got.right, c.expected.right);
  EXPECT_EQ(got.top, c.expected.top);
  EXPECT_EQ(got.bottom, c.expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11Insets,
    testing::Values(InsetsCase{"Gtk3Dialog", {26, 26, 23, 29}, 352, 299, {26, 26, 23, 29}},
                    InsetsCase{"Absent", {}, 352, 299, {}},
                    InsetsCase{"TooFew", {26, 26, 23}, 352, 299, {}},
                    InsetsCase{"ExtraItemsIgnored", {1, 2, 3, 4, 99}, 100, 100, {1, 2, 3, 4}},
                    InsetsCase{"NoWidthLeft", {50, 50, 0, 0}, 100, 100, {}},
                    InsetsCase{"NoHeightLeft", {0, 0, 60, 40}, 100, 100, {}},
                    // A sum that would wrap around in unsigned arithmetic.
                    InsetsCase{"Huge", {~0ul, 2, 0, 0}, 100, 100, {}},
                    InsetsCase{"OnePixelLeft", {49, 50, 0, 99}, 100, 100, {49, 50, 0, 99}}),
    [](const auto& info) { return std::string(info.param.name); });

bool same(const WindowRect& a, const WindowRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(X11ClientAreaTest, InsideTakesTheMarginsOff) {
  EXPECT_TRUE(same(X11ClientArea::inside({274, 277, 352, 299}, {26, 26, 23, 29}),
                   WindowRect{300, 300, 300, 247}));
  EXPECT_TRUE(same(X11ClientArea::inside({5, 6, 7, 8}, {}), WindowRect{5, 6, 7, 8}));
}

// Frames as GTK 3 reports them (measured under openbox and xfwm4): the
// window manager's frame, or the whole window with its shadows. Each means
// the window, and what it gives is the client area.
TEST(X11ClientAreaTest, ReportedFrameMeansTheWindowWhoseRectangleItIs) {
  const ClientGeometry decorated{{51, 70, 500, 400}, {51, 70, 500, 400}, {50, 50, 502, 425}};
  const ClientGeometry shadowed{{300, 300, 300, 247}, {274, 277, 352, 299}, {274, 277, 352, 299}};
  const std::vector<ClientGeometry> app{decorated, shadowed};

  struct Case {
    const char* name;
    WindowRect reported;
    std::optional<WindowRect> expected;
  };
  const Case cases[] = {
      {"window manager frame", {50, 50, 502, 425}, decorated.client},
      {"client area itself", {51, 70, 500, 400}, decorated.client},
      {"whole shadowed window", {274, 277, 352, 299}, shadowed.client},
      {"within 3 pixels", {52.9, 47.1, 504.9, 422.1}, decorated.client},
      // GTK at window scale 2 counts in its own pixels, two X pixels each.
      {"whole window at window scale 2", {137, 138.5, 176, 149.5}, shadowed.client},
      {"frame at window scale 3", {16.7, 16.7, 167.3, 141.7}, decorated.client},
      {"3 pixels off is no match", {53, 50, 502, 425}, std::nullopt},
      {"another window", {0, 0, 502, 425}, std::nullopt},
      {"not a number", {NAN, 50, 502, 425}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = X11ClientArea::clientAreaFor(app, c.reported);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_TRUE(same(*got, *c.expected)) << c.name;
    }
  }
  EXPECT_FALSE(X11ClientArea::clientAreaFor({}, {50, 50, 502, 425}).has_value());

  // A scaled report tells its scale and the X rectangle it meant, from which
  // its elements are placed.
  const auto scaled = X11ClientArea::scaledAreaFor(app, {137, 138.5, 176, 149.5});
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->scale, 2);
  EXPECT_TRUE(same(scaled->matched, shadowed.whole));
  const auto plain = X11ClientArea::scaledAreaFor(app, {50, 50, 502, 425});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->scale, 1);
  EXPECT_TRUE(same(plain->matched, decorated.outer));
}

}  // namespace
