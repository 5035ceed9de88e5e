// UTF-8 checks and repair of text from other apps.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// U+FFFD, the replacement character, takes three bytes in UTF-8. One invalid byte can therefore
// grow to three, which is where the factor of 3 in the bounded test comes from.
const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, ValidTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("a\0b", 3), true},
      {"\xC3\xA9", true},          // é
      {"\xE2\x82\xAC", true},      // €
      {"\xF0\x9D\x84\x9E", true},  // U+1D11E
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xC3", false},             // truncated
      {"\xE2\x82", false},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},  // lone continuation byte
      {"ok\xC3\xA9then\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8::valid(c.bytes), c.valid);
  }
}

TEST(Utf8, RepairReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string bytes;
    std::string repaired;
  };
  // A part is the longest run that could still begin a valid character. E2 82 lacks only its last
  // byte, so it becomes one replacement. In ED A0 80 the A0 may not follow ED, so ED ends alone,
  // and A0 and 80 then stand alone too: three replacements.
  const Case cases[] = {
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC3", fffd},
      {"\xE2\x82", fffd},  // a truncated sequence is one replacement
      {"\xE2\x82"
       "a",
       fffd + "a"},
      {"\xF0\x9D\x84", fffd},
      {"\xC0\xAF", fffd + fffd},  // never a valid lead: one per byte
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\x80\x80", fffd + fffd},
      {"\xC3\xA9\xFF\xE2\x82\xAC", "\xC3\xA9" + fffd + "\xE2\x82\xAC"},
      {"0123456789\xF0\x9D\x84\x9E", "0123456789\xF0\x9D\x84\x9E"},
      {"0123456789\xF0\x9D\x84", "0123456789" + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8::repair(c.bytes), c.repaired);
  }
}

// Replacements can triple a text; the bounded repair stops before the first
// character that would pass the bound, never inside one.
TEST(Utf8, BoundedRepairEndsAtACharacterWithinTheBound) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string invalid(4096, '\xFF');
  // The bound counts bytes of repaired text, not of input. With FF FF and a bound of 5, the first
  // replacement uses 3 bytes and the second would reach 6, so only one is kept.
  const struct {
    std::string bytes;
    std::size_t most;
    std::string repaired;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"\xFF\xFF", 3, fffd},
      {"\xFF\xFF", 5, fffd},
      {"\xFF\xFF", 6, fffd + fffd},
      {"a\xC3\xA9", 2, "a"},
      {"\xF0\x9D\x84\x9E!", 4, "\xF0\x9D\x84\x9E"},
      {"", 0, ""},
      {"a", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " within " + std::to_string(c.most));
    EXPECT_EQ(Utf8::repair(c.bytes, c.most), c.repaired);
  }
  // 4096 / 3 is 1365 with 1 left over, and a 1366th replacement would need 4098 bytes, so the
  // result stops one byte short of the bound.
  const std::string bounded = Utf8::repair(invalid, 4096);
  EXPECT_EQ(bounded.size(), 4095u);  // 1,365 replacements
  EXPECT_TRUE(Utf8::valid(bounded));
  EXPECT_EQ(Utf8::repair(invalid).size(), 3 * 4096u);
}

TEST(Utf8, RepairAlwaysGivesValidTextAndKeepsValidText) {
  // The fixed seed repeats the same inputs in each run, so a failing round can be reproduced.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> length(0, 40);
  // Biased towards the bytes that start or continue multi-byte sequences.
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0,
                                       0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F};
  // Both ends of the distribution are inclusive, hence the - 1; sizeof equals the element count
  // because each element is one byte.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof interesting - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (int n = length(random); n > 0; --n)
      bytes.push_back(static_cast<char>(interesting[pick(random)]));
    std::string repaired = Utf8::repair(bytes);
    ASSERT_TRUE(Utf8::valid(repaired)) << testing::PrintToString(bytes);
    if (Utf8::valid(bytes)) {
      ASSERT_EQ(repaired, bytes);
    } else {
      // The byte BD is not among the interesting ones, so EF BF BD cannot occur in the input: a
      // replacement found here was put there by repair(), which rules out silently dropping the
      // bad bytes.
      ASSERT_NE(repaired.find(fffd), std::string::npos) << testing::PrintToString(bytes);
    }
  }
}

}  // namespace
