/*
 * Table-driven checks of Inspect::chooseCapture, which picks one of a process's windows for a
 * requested frame and title and works out the picture's size in pixels. In these cases the first
 * window with a nearly equal frame wins, then one with an equal title, then the one with the
 * largest area. The size is two pixels per point, reduced where needed to keep the longer side
 * within 1568. Separate suites cover the choice, the default size and a size the caller asks for.
 */
#include "capture/capture_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr std::int32_t kPid = 42;
// Ordered comparisons with NaN are false, so a frame holding one is expected not to match, and
// such a window listed later not to displace the largest found so far.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Leaving the owner out means kPid; a window without an owner needs an explicit std::nullopt.
CaptureWindow window(std::uint64_t id, WindowRect frame, std::optional<std::string> title = {},
                     std::optional<std::int32_t> owner = kPid) {
  CaptureWindow w;
  w.id = id;
  w.ownerPid = owner;
  w.frame = frame;
  w.title = std::move(title);
  return w;
}

// `chosen` is a window id, not a position: EqualAreasFirstWinsInOtherOrder lists id 3 first and
// expects 3.
struct ChoiceCase {
  const char* name;
  WindowRect frame;
  std::optional<std::string> title;
  std::vector<CaptureWindow> windows;
  std::uint64_t chosen;
  std::uint32_t width;
  std::uint32_t height;
};

// gtest finds this overload through the argument's namespace and prints the case's name instead of
// its raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

const WindowRect kRequest{100, 50, 800, 600};

// The expected sizes belong to the chosen window. For 500 x 300, doubling gives 1000 x 600; for
// 803 x 600 it would pass the limit, so the height is 1568 / 803 * 600 = 1171.6, cut to 1171.
std::vector<ChoiceCase> choiceCases() {
  // A frame has to be less than three points off: 102.9 against 100 matches, 803 against 800 does
  // not. On equal areas the first window wins, as with 600 x 800 and 800 x 600, both 480000. A
  // negative size is turned round before comparing: {900, 650, -800, -600} covers the same area as
  // {100, 50, 800, 600}, so window 2 matches although window 1 is larger.
  return {
      {"FirstFrameMatchWinsOverCloserOne",
       kRequest,
       std::nullopt,
       {window(1, {102.9, 50, 800, 600}), window(2, {101, 50, 800, 600})},
       1,
       1568,
       1176},
      {"ExactlyThreePointsIsNoFrameMatchButTitleMatches",
       kRequest,
       "Report",
       {window(1, {0, 0, 1200, 900}), window(2, {100, 50, 803, 600}, "Report")},
       2,
       1568,
       1171},
      {"ExactlyThreePointsWithoutTitleFallsToLargest",
       kRequest,
       std::nullopt,
       {window(1, {100, 50, 803, 600}, "Report"), window(2, {0, 0, 1200, 900})},
       2,
       1568,
       1176},
      {"TitleMatchIsCaseSensitive",
       kRequest,
       "report",
       {window(1, {0, 0, 400, 300}, "Report"), window(2, {0, 0, 500, 300}, "REPORT")},
       2,
       1000,
       600},
      {"CanonicallyEquivalentTitlesAreEqual",
       kRequest,
       "Cafe\u0301 menu",  // e + combining acute
       {window(1, {0, 0, 900, 900}), window(2, {0, 0, 400, 300}, "Caf\u00e9 menu")},
       2,
       800,
       600},
      {"WindowsWithoutTitleArePassedOverInTitleStep",
       kRequest,
       "",
       {window(1, {0, 0, 900, 900}), window(2, {0, 0, 400, 300}, "")},
       2,
       800,
       600},
      {"IllFormedTitlesOnlyEqualThemselves",
       kRequest,
       "\xff",
       {window(1, {0, 0, 400, 300}, "\xfe"), window(2, {0, 0, 200, 100}, "\xff")},
       2,
       400,
       200},
      {"EqualAreasFirstWins",
       kRequest,
       std::nullopt,
       {window(1, {0, 0, 300, 200}), window(2, {0, 0, 600, 800}), window(3, {0, 0, 800, 600})},
       2,
       1176,
       1568},
      {"EqualAreasFirstWinsInOtherOrder",
       kRequest,
       std::nullopt,
       {window(3, {0, 0, 800, 600}), window(2, {0, 0, 600, 800})},
       3,
       1568,
       1176},
      {"WindowWithoutOwnerIsSkipped",
       kRequest,
       std::nullopt,
       {window(1, kRequest, std::nullopt, std::nullopt), window(2, {0, 0, 300, 200})},
       2,
       600,
       400},
      {"OtherAppsWindowIsSkipped",
       kRequest,
       std::nullopt,
       {window(1, kRequest, std::nullopt, kPid + 1), window(2, {0, 0, 300, 200})},
       2,
       600,
       400},
      {"NaNInRequestNeverMatches",
       {kNaN, 50, 800, 600},
       std::nullopt,
       {window(1, {100, 50, 800, 600}), window(2, {0, 0, 1000, 1000})},
       2,
       1568,
       1568},
      {"NaNInCandidateMatchesNothing",
       kRequest,
       std::nullopt,
       {window(2, {0, 0, 300, 200}), window(1, {100, 50, kNaN, 600})},
       2,
       600,
       400},
      {"NegativeSizesAreNormalised",
       {900, 650, -800, -600},
       std::nullopt,
       {window(1, {0, 0, 1000, 1000}), window(2, {100, 50, 800, 600})},
       2,
       1568,
       1176},
      {"SingleCandidateTakenWhateverFrameAndTitle",
       kRequest,
       "Something else",
       {window(7, {5000, 5000, 10, 10}, "Other")},
       7,
       20,
       20},
  };
}

class ChoiceTable : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTable, ChoosesWindowAndSize) {
  const auto& c = GetParam();
  const auto choice = Inspect::chooseCapture(kPid, c.frame, c.title, c.windows);
  // ASSERT leaves the test here; the lines below dereference the optional, which is undefined when
  // it is empty.
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->window.id, c.chosen);
  EXPECT_EQ(choice->width, c.width);
  EXPECT_EQ(choice->height, c.height);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChoiceTable, testing::ValuesIn(choiceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  WindowRect frame;
  std::uint32_t width;
  std::uint32_t height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeTable : public testing::TestWithParam<SizeCase> {};

// The size comes from the chosen window's own frame, never the requested one.
TEST_P(SizeTable, CaptureSize) {
  const auto& c = GetParam();
  // A lone window is taken whatever its frame. Were the request's 77 x 77 used by mistake, the
  // size would be 154 x 154, which no case expects.
  const auto choice =
      Inspect::chooseCapture(kPid, {0, 0, 77, 77}, std::nullopt, {window(1, c.frame)});
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->width, c.width);
  EXPECT_EQ(choice->height, c.height);
}

// For 1440 x 900 exact arithmetic gives 1568 x 980, but the floating-point products fall just
// below and are truncated to 1567 x 979. A side that ends up under one pixel, or as NaN, becomes
// 1: 4000 x 0.1 is scaled by 0.392 and its height of 0.0392 is raised. A NaN width does not affect
// the height, which still doubles from 100 to 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeTable,
    testing::Values(SizeCase{"W1000x600", {0, 0, 1000, 600}, 1568, 940},
                    SizeCase{"W1440x900TruncatesNotRounds", {0, 0, 1440, 900}, 1567, 979},
                    SizeCase{"W1920x1080", {0, 0, 1920, 1080}, 1568, 882},
                    SizeCase{"HalfPointIsOnePixel", {0, 0, 0.5, 0.5}, 1, 1},
                    SizeCase{"W10x10DoubledOnSmallWindows", {0, 0, 10, 10}, 20, 20},
                    SizeCase{"W3136x100", {0, 0, 3136, 100}, 1568, 50},
                    SizeCase{"W500x300", {0, 0, 500, 300}, 1000, 600},
                    SizeCase{"W1x1", {0, 0, 1, 1}, 2, 2},
                    SizeCase{"W784x1", {0, 0, 784, 1}, 1568, 2},
                    SizeCase{"ThinSideRaisedToOne", {0, 0, 4000, 0.1}, 1568, 1},
                    SizeCase{"ZeroSizeIsOnePixel", {0, 0, 0, 0}, 1, 1},
                    SizeCase{"NegativeSizeNormalised", {0, 0, -1000, -600}, 1568, 940},
                    SizeCase{"AbsurdlyLarge", {0, 0, 1e300, 1e300}, 1568, 1568},
                    SizeCase{"AbsurdlyLong", {0, 0, 1e300, 1}, 1568, 1},
                    SizeCase{"InfiniteWidth", {0, 0, kInf, 100}, 1, 1},
                    SizeCase{"NaNWidth", {0, 0, kNaN, 100}, 1, 200},
                    SizeCase{"NaNBoth", {0, 0, kNaN, kNaN}, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// `size` holds the pixels per point, then the limit for the longer side.
struct AskedSizeCase {
  const char* name;
  WindowRect frame;
  Inspect::CaptureSize size;
  std::uint32_t width;
  std::uint32_t height;
};

void PrintTo(const AskedSizeCase& c, std::ostream* os) { *os << c.name; }

class AskedSizeTable : public testing::TestWithParam<AskedSizeCase> {};

// A client may ask for fewer pixels per point or a shorter longer side;
// never for more than the rule gives.
TEST_P(AskedSizeTable, CaptureSize) {
  const auto& c = GetParam();
  const auto choice =
      Inspect::chooseCapture(kPid, {0, 0, 77, 77}, std::nullopt, {window(1, c.frame)}, c.size);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->width, c.width);
  EXPECT_EQ(choice->height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AskedSizeTable,
    testing::Values(
        AskedSizeCase{"OnePerPoint", {0, 0, 500, 300}, {1.0, 1568}, 500, 300},
        AskedSizeCase{"OnePerPointOfALargeWindow", {0, 0, 3136, 100}, {1.0, 1568}, 1568, 50},
        AskedSizeCase{"OnePerPointAndAShortSide", {0, 0, 1000, 600}, {1.0, 500}, 500, 300},
        AskedSizeCase{"ShortSideOnly", {0, 0, 500, 300}, {2.0, 640}, 640, 384},
        AskedSizeCase{"HalfPerPoint", {0, 0, 640, 480}, {0.5, 1568}, 320, 240},
        AskedSizeCase{"TinyWindowOnePerPoint", {0, 0, 0.5, 0.5}, {1.0, 1568}, 1, 1},
        AskedSizeCase{"PointWindowOnePerPoint", {0, 0, 1, 1}, {1.0, 1568}, 1, 1},
        AskedSizeCase{"MoreThanTwoIsTwo", {0, 0, 500, 300}, {3.0, 1568}, 1000, 600},
        AskedSizeCase{"LongerThanTheRuleIsTheRule", {0, 0, 1000, 600}, {2.0, 4000}, 1568, 940},
        AskedSizeCase{"ZeroPerPointIsTheRule", {0, 0, 500, 300}, {0.0, 1568}, 1000, 600},
        AskedSizeCase{"NaNPerPointIsTheRule", {0, 0, 500, 300}, {kNaN, 1568}, 1000, 600},
        AskedSizeCase{"NoSideIsTheRule", {0, 0, 1000, 600}, {2.0, 0.0}, 1568, 940}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseCapture, NoCandidateGivesNothing) {
  // Frame and title equal the request in both windows, so the owner alone can rule them out.
  const std::vector<CaptureWindow> windows = {
      window(1, kRequest, "Report", kPid + 1),
      window(2, kRequest, "Report", std::nullopt),
  };
  EXPECT_FALSE(Inspect::chooseCapture(kPid, kRequest, "Report", windows).has_value());
  EXPECT_FALSE(Inspect::chooseCapture(kPid, kRequest, "Report", {}).has_value());
}

}  // namespace
