// Hex decoding and encoding of byte strings.
#include "common/hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Hex, DecodingTable) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // Byte strings containing a zero need their length given, as a constructor from a char pointer
  // stops at the first one. "0x1f", "+1" and " 1f " style texts are wrong in their characters:
  // prefixes, signs and spaces are refused even where the length is even.
  const Case cases[] = {
      {"", std::string()},  // empty is empty, not nothing
      {"abc", std::nullopt},
      {"0G", std::nullopt},
      {"00abff", std::string("\x00\xab\xff", 3)},
      {"00ABFF", std::string("\x00\xab\xff", 3)},
      {"aBcD", std::string("\xab\xcd")},
      {"0x1f", std::nullopt},
      {" 1f", std::nullopt},
      {"1f ", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {"g0", std::nullopt},
      {"\xc3\xa9", std::nullopt},  // a non-ASCII character, even in length
      {std::string("1\0", 2), std::nullopt},
      {"0123456789abcdefABCDEF", std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\xab\xcd\xef")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(hexString(c.text), c.bytes);
  }
}

TEST(Hex, EncodingIsLowerCaseAndRoundTrips) {
  EXPECT_EQ(hex(std::string("\x00\xab\xff", 3)), "00abff");
  EXPECT_EQ(hex(""), "");
  std::string all;
  // An int counter, because an unsigned char would wrap from 255 to 0 and the loop would never
  // end.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string text = hex(all);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(text.substr(0, 6), "000102");
  // 512 - 6 = 506, so these are the last three bytes. Values above 0x7f would show a sign
  // extension here if char is signed.
  EXPECT_EQ(text.substr(506), "fdfeff");
  EXPECT_EQ(hexString(text), all);
}

TEST(Hex, UpperAndLowerCaseTokensDecodeAlike) {
  std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  auto a = hexString(lower);
  // Checked first, since two empty optionals would also compare equal below.
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a, hexString(upper));
}

}  // namespace
