// Characters that could fake a line or reorder text in a model's view are
// escaped; everything else passes unchanged.
#include "text_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEscapeTest, LayoutControlsBecomeEscapes) {
  struct Case {
    std::string in;
    std::string json;
    std::string line;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c", "a\\u2028b\\u2029c"},
      {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e",
       "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069",
       "\\u2066x\\u2067y\\u2068z\\u2069"},
      {"\u200e\u200f\u061c", "\\u200e\\u200f\\u061c", "\\u200e\\u200f\\u061c"},
      {"nel\u0085\u009f", "nel\\u0085\\u009f", "nel\\u0085\\u009f"},
      // Neighbours of the escaped ranges, other scripts and emoji stay.
      {"\u2027\u202f\u2065\u206a\u00a0\u00e9\u05d0\U0001F600",
       "\u2027\u202f\u2065\u206a\u00a0\u00e9\u05d0\U0001F600",
       "\u2027\u202f\u2065\u206a\u00a0\u00e9\u05d0\U0001F600"},
      {"tab\tnew\nline\x01\x7f", "tab\tnew\nline\x01\x7f", "tab\\tnew\\nline\\u0001\\u007f"},
      // Broken UTF-8 is passed on for the JSON layer to repair.
      {"\xe2\x80", "\xe2\x80", "\xe2\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mcp::TextEscape::json(c.in), c.json) << c.in;
    EXPECT_EQ(Mcp::TextEscape::line(c.in), c.line) << c.in;
  }
}

}  // namespace
