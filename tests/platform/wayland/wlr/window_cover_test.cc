/*
 * Checks windowCovered, which takes a content rectangle and the rectangles above it, first against
 * a table of placements and then for content that is itself empty or infinite.
 */
#include "platform/wayland/wlr/window_cover.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(WindowCover, OverlapByMoreThanAnEdgeCovers) {
  // NaN compares false with everything, so a plain overlap test would call such a rectangle clear;
  // the last row expects covered.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Spans x 100 to 300 and y 100 to 200: a neighbour at x 0 only touches it with width 100 and
  // overlaps with 101.
  const WindowRect content{100, 100, 200, 100};
  struct Case {
    const char* name;
    std::vector<WindowRect> above;
    bool covered;
  };
  const Case cases[] = {
      {"nothing above", {}, false},
      {"beside on the left, sharing an edge", {{0, 100, 100, 100}}, false},
      {"below, sharing an edge", {{100, 200, 200, 50}}, false},
      {"a corner touching only", {{300, 200, 10, 10}}, false},
      {"elsewhere on the output", {{500, 500, 50, 50}}, false},
      {"one pixel into the left edge", {{0, 100, 101, 100}}, true},
      {"a small window in the middle", {{150, 120, 10, 10}}, true},
      {"a window larger than it", {{0, 0, 1000, 1000}}, true},
      {"a fraction of a pixel over the corner", {{299.5, 199.5, 10, 10}}, true},
      {"the second of several", {{0, 0, 10, 10}, {290, 190, 20, 20}}, true},
      {"negative sides are normalised", {{160, 160, -20, -20}}, true},
      {"an empty rectangle inside covers nothing", {{150, 150, 0, 0}}, false},
      {"numbers that are not finite cover", {{nan, 0, 10, 10}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(windowCovered(content, c.above), c.covered) << c.name;
}

TEST(WindowCover, ContentWithoutAreaIsNeverCoveredUnlessUnknown) {
  const std::vector<WindowRect> everything{{-1e6, -1e6, 2e6, 2e6}};
  EXPECT_FALSE(windowCovered({10, 10, 0, 50}, everything));
  // Infinite content counts as covered even with nothing above it.
  EXPECT_TRUE(windowCovered({std::numeric_limits<double>::infinity(), 0, 10, 10}, {}));
}

}  // namespace
