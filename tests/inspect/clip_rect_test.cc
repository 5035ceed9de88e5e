/*
 * Pins down how text is shortened to a limit and how a window's rectangle of doubles becomes whole
 * numbers in JSON. Tables of cases feed parameterized tests, and a few plain tests cover empty,
 * mixed and ill-formed text. Clipping counts characters as a reader sees them, may also bound the
 * bytes, and puts its ellipsis outside both limits. A rectangle comes out as four 64-bit integers
 * or not at all.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/json.h"
#include "inspect/clip.h"
#include "inspect/rect.h"

namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string ellipsis = "\u2026";

// The test counts copies, so copies side by side must not merge into one character. That is why
// the flag is a full pair of regional indicators.
struct ClipCase {
  const char* why;
  std::string piece;  // one user-perceived character
};

// GoogleTest finds this overload through the argument's namespace and prints the reason; otherwise
// a failure would show the struct's raw bytes.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.why; }

class ClipTest : public testing::TestWithParam<ClipCase> {};

// Tries one below, at and one above the limit, then a second limit. Families kept at 500 take
// 12,500 bytes, so a plain count brings no byte limit as low as that.
TEST_P(ClipTest, KeepsTheLimitAndCutsOneMore) {
  const std::string& piece = GetParam().piece;
  EXPECT_EQ(Inspect::clip(repeat(piece, 299), 300), repeat(piece, 299));
  EXPECT_EQ(Inspect::clip(repeat(piece, 300), 300), repeat(piece, 300));
  EXPECT_EQ(Inspect::clip(repeat(piece, 301), 300), repeat(piece, 300) + ellipsis);
  EXPECT_EQ(Inspect::clip(repeat(piece, 700), 500), repeat(piece, 500) + ellipsis);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ClipTest,
    testing::Values(
        ClipCase{"ascii", "a"}, ClipCase{"crlf", "\r\n"}, ClipCase{"accented", "\u00e9"},
        ClipCase{"combining", "e\u0301\u0323"},
        ClipCase{"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        ClipCase{"flag", "\U0001F1EF\U0001F1F5"}, ClipCase{"skin tone", "\U0001F44D\U0001F3FD"},
        ClipCase{"hangul jamo", "\u1100\u1161\u11A8"}, ClipCase{"astral letter", "\U00010400"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "skin tone"
      // becomes skin_tone. Two reasons must not become equal this way.
      std::string name = info.param.why;
      // The cast is needed because isalnum is undefined for negative char values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(Clip, NoTextAndEmptyTextGiveNoText) {
  EXPECT_EQ(Inspect::clip(std::nullopt, 300), std::nullopt);
  // Empty text gives no value rather than an empty string, so callers have one form of absence to
  // handle.
  EXPECT_EQ(Inspect::clip("", 300), std::nullopt);
}

TEST(Clip, CountsClustersInMixedText) {
  // Three regional indicators: one flag and a lone indicator.
  const std::string flags = "\U0001F1EF\U0001F1F5\U0001F1FA";
  EXPECT_EQ(Inspect::clip(flags, 2), flags);
  EXPECT_EQ(Inspect::clip(flags, 1), "\U0001F1EF\U0001F1F5" + ellipsis);
  EXPECT_EQ(Inspect::clip("H\u00e9llo w\u00f6rld", 4), "H\u00e9ll" + ellipsis);
  // CR LF is one character, so three characters take four bytes. In the reverse order below they
  // are two, and the cut falls between them.
  EXPECT_EQ(Inspect::clip("ab\r\ncd", 3), "ab\r\n" + ellipsis);
  EXPECT_EQ(Inspect::clip("ab\n\rcd", 3), "ab\n" + ellipsis);
  EXPECT_EQ(Inspect::clip(repeat("\u00e9", 3) + "abc", 3), repeat("\u00e9", 3) + ellipsis);
}

TEST(Clip, CutsIllFormedBytesWithoutChangingThem) {
  // Each ill-formed byte counts as one character: 2 and 298 letters make 300, and the whole text
  // is 302.
  const std::string text = "\xff\xfe" + repeat("a", 300);
  EXPECT_EQ(Inspect::clip(text, 300), "\xff\xfe" + repeat("a", 298) + ellipsis);
  EXPECT_EQ(Inspect::clip(text, 302), text);
}

struct ByteClipCase {
  const char* why;
  std::string text;
  Inspect::ClipLimit limit;
  std::optional<std::string> kept;  // the bytes before the "…"; none: unchanged
};

void PrintTo(const ByteClipCase& c, std::ostream* os) { *os << c.why; }

class ByteClipTest : public testing::TestWithParam<ByteClipCase> {};

// Characters that fit both limits are kept; a first character that alone
// passes the bytes is cut where a code point begins.
TEST_P(ByteClipTest, KeepsWhatFitsBothLimits) {
  const ByteClipCase& c = GetParam();
  auto clipped = Inspect::clip(c.text, c.limit);
  ASSERT_TRUE(clipped.has_value());
  EXPECT_EQ(*clipped, c.kept ? *c.kept + ellipsis : c.text);
  // The byte limit covers the kept text only; the ellipsis adds three more bytes.
  if (c.kept) {
    EXPECT_LE(c.kept->size(), c.limit.bytes);
  }
}

// Four emoji of 4 bytes and three joiners of 3 bytes: 25 bytes in one character.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
// Two bytes that attach to the character before, so any number of them after a letter is still one
// character.
const std::string acute = "\u0301";

// For titles, 96 families are exactly 2,400 bytes, and "a" with 1,199 accents is 2,399, where one
// more would pass the limit. For values, "x" with 1,999 accents is 3,999 bytes. For action names,
// 64 letters reach the character limit while 32 flags reach 256 bytes. In the CR LF case a third
// pair would need 6 bytes of the 5 allowed, so 4 are kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, ByteClipTest,
    testing::Values(
        ByteClipCase{"TitleOfFamiliesAtItsBytes", repeat(family, 300), Inspect::titleClip,
                     repeat(family, 96)},
        ByteClipCase{"ExactlyTheBytesIsKept", repeat(family, 96), Inspect::titleClip, {}},
        ByteClipCase{"OneClusterPastTheBytes", "a" + repeat(acute, 2000), Inspect::titleClip,
                     "a" + repeat(acute, 1199)},
        ByteClipCase{"ValueOfOneHugeCluster", "x" + repeat(acute, 5000), Inspect::valueClip,
                     "x" + repeat(acute, 1999)},
        ByteClipCase{"CharactersCountFirst", repeat("\u00e9", 300), Inspect::valueClip, {}},
        ByteClipCase{"FatActionName", std::string(32000, 'a'), Inspect::actionClip,
                     std::string(64, 'a')},
        ByteClipCase{"ActionNameOfFlags", repeat("\U0001F1EF\U0001F1F5", 64), Inspect::actionClip,
                     repeat("\U0001F1EF\U0001F1F5", 32)},
        ByteClipCase{"CrLfIsNotSplit", repeat("\r\n", 10), Inspect::ClipLimit{100, 5},
                     repeat("\r\n", 2)},
        ByteClipCase{"IllFormedBytes", std::string(3000, '\xff'), Inspect::titleClip,
                     std::string(300, '\xff')},
        ByteClipCase{"ShortActionName", "ShowMenu", Inspect::actionClip, {}}),
    [](const auto& info) { return std::string(info.param.why); });

struct RectCase {
  const char* name;
  WindowRect in;
  std::optional<std::array<std::int64_t, 4>> out;  // x, y, w, h; none: no rectangle
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class RectTest : public testing::TestWithParam<RectCase> {};

TEST_P(RectTest, RoundsHalvesAwayFromZero) {
  // Owns the allocator behind the rectangle's members, so it has to outlive them.
  Json::Document document;
  auto dictionary = Inspect::rect(GetParam().in, document.GetAllocator());
  ASSERT_EQ(dictionary.has_value(), GetParam().out.has_value());
  // Cases that expect no rectangle are done here; what follows would read an empty optional.
  if (!dictionary) return;
  const auto& expected = *GetParam().out;
  ASSERT_EQ(dictionary->MemberCount(), 4u);
  const char* keys[] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i) {
    const Json::Value* value = Json::member(*dictionary, keys[i]);
    ASSERT_NE(value, nullptr) << keys[i];
    // Rejects a value stored as a double, even one that is whole.
    ASSERT_TRUE(value->IsInt64()) << keys[i];
    EXPECT_EQ(value->GetInt64(), expected[i]) << keys[i];
  }
  EXPECT_TRUE(Json::write(*dictionary).has_value());
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// 0.49999999999999994 catches rounding done by adding 0.5, since that sum is exactly 1 in a
// double. A width of -20.6 becomes 20.6 and then 21. The range is lopsided: -2^63 fits in 64 bits
// but 2^63 does not, and one bad field drops the whole rectangle.
INSTANTIATE_TEST_SUITE_P(
    Frames, RectTest,
    testing::Values(
        RectCase{"HalvesAwayFromZero", {10.5, -0.5, 99.5, 0.4}, {{11, -1, 100, 0}}},
        RectCase{"JustOffHalves", {2.5, -2.5, 2.4999, 2.5000001}, {{3, -3, 2, 3}}},
        RectCase{"BelowHalfToZero", {-0.4, 0.49999999999999994, 0, 0}, {{0, 0, 0, 0}}},
        // Negative extents are those of the normalised rectangle; the origin
        // stays as delivered.
        RectCase{"NegativeExtentsNormalised", {100, 200, -20.6, -0.5}, {{100, 200, 21, 1}}},
        RectCase{"Int64Extremes",
                 {-9223372036854775808.0, 9.2e18, 0, 0},
                 {{int64Min, 9200000000000000000, 0, 0}}},
        RectCase{
            "TwoToThe63", {9223372036854775807.0, 0, 0, 0}, std::nullopt},  // that double is 2^63
        RectCase{"FarBelowInt64", {0, -1e19, 0, 0}, std::nullopt},
        RectCase{"HugeWidth", {0, 0, 1e300, 0}, std::nullopt},
        RectCase{"HugeNegativeHeight", {0, 0, 0, -1e19}, std::nullopt},
        RectCase{"NaNX", {nan, 0, 1, 1}, std::nullopt},
        RectCase{"NaNY", {0, nan, 1, 1}, std::nullopt},
        RectCase{"InfiniteWidth", {0, 0, inf, 1}, std::nullopt},
        RectCase{"NegativeInfiniteHeight", {0, 0, 1, -inf}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
