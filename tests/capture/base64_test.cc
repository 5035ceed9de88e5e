/*
 * Checks Base64::encode against known encodings for input lengths of all three remainders modulo
 * 3, and on an input long enough for line wrapping to show.
 */
#include "capture/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string encode(const std::string& text) {
  return Base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Base64, StandardAlphabetWithFill) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},  // the two last letters of the standard alphabet
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encode(in), out) << in;
}

TEST(Base64, LongInputHasNoLineBreaks) {
  const std::vector<std::uint8_t> bytes(100000, 0xa5);
  const std::string text = Base64::encode(bytes);
  // 100002 / 3 * 4 = 133336 letters.
  EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  // Three 0xa5 bytes encode as "paWl"; the one byte left over from 100000 gives "pQ==".
  EXPECT_EQ(text.find_first_not_of("paWlQ="), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "pQ==");
}

}  // namespace
