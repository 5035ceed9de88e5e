/*
 * Checks how a content rectangle in desktop coordinates becomes an output index plus a pixel
 * rectangle counted from that output's own origin. A table runs regionOnOutput against two fixed
 * outputs, comparing first whether a region comes back and then its five numbers. Content that
 * does not lie wholly inside the output picked for it yields no region, and neither does an empty
 * output list.
 */
#include "platform/wayland/wlr/capture_region.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Two outputs side by side, the right one smaller and lower.
const std::vector<WaylandOutputPlace> kOutputs = {
    {"HEADLESS-1", {0, 0, 1280, 800}},
    {"HEADLESS-2", {1280, 100, 800, 600}},
};

TEST(CaptureRegion, PlacesContentOnItsOutputInWholePixels) {
  struct Case {
    const char* name;
    WindowRect content;
    std::string output;
    std::optional<CaptureRegion> region;
  };
  // Widening rounds the edges, not the size: x runs from 10.5 to 110.25, so 10 to 111, giving
  // width 101. The case across both outputs has its centre at x 1300, on the second, but starts
  // left of 1280 and is refused.
  const Case cases[] = {
      {"on the first output", {10, 20, 300, 200}, "", CaptureRegion{0, 10, 20, 300, 200}},
      {"on the second, relative to its origin",
       {1300, 150, 100, 50},
       "",
       CaptureRegion{1, 20, 50, 100, 50}},
      {"named output wins over the centre",
       {10, 20, 300, 200},
       "HEADLESS-1",
       CaptureRegion{0, 10, 20, 300, 200}},
      {"unknown name falls back to the centre",
       {1300, 150, 100, 50},
       "DP-9",
       CaptureRegion{1, 20, 50, 100, 50}},
      {"fractions widen outwards",
       {10.5, 20.25, 99.75, 49.5},
       "",
       CaptureRegion{0, 10, 20, 101, 50}},
      {"the whole output", {0, 0, 1280, 800}, "", CaptureRegion{0, 0, 0, 1280, 800}},
      {"across the two outputs", {1200, 150, 200, 50}, "", std::nullopt},
      {"partly off the left edge", {-10, 10, 100, 100}, "", std::nullopt},
      {"named output that does not hold it", {10, 20, 300, 200}, "HEADLESS-2", std::nullopt},
      {"in the gap above the smaller output", {1300, 10, 50, 50}, "", std::nullopt},
      {"no area", {10, 10, 0, 10}, "", std::nullopt},
      {"not finite", {std::numeric_limits<double>::quiet_NaN(), 0, 10, 10}, "", std::nullopt},
      {"absurdly far", {1e12, 0, 10, 10}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto region = regionOnOutput(c.content, c.output, kOutputs);
    // A mismatch ends the test here, so the comparisons below read c.region only when it holds a
    // value.
    ASSERT_EQ(region.has_value(), c.region.has_value()) << c.name;
    if (!region) continue;
    EXPECT_EQ(region->output, c.region->output) << c.name;
    EXPECT_EQ(region->x, c.region->x) << c.name;
    EXPECT_EQ(region->y, c.region->y) << c.name;
    EXPECT_EQ(region->width, c.region->width) << c.name;
    EXPECT_EQ(region->height, c.region->height) << c.name;
  }
}

TEST(CaptureRegion, NoOutputsNoRegion) {
  EXPECT_FALSE(regionOnOutput({0, 0, 10, 10}, "", {}).has_value());
}

}  // namespace
