// JSON parsing of untrusted bytes, writing, and the small accessors.
#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "common/utf8.h"

namespace {

// nested(3, '[', ']') is "[[[]]]": the innermost pair counts as a level.
std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) +
         std::string(static_cast<std::size_t>(depth), close);
}

// The final "{}" is itself one level, so the loop adds depth - 1 wrappers: depth 3 gives
// {"a":{"a":{}}}. The depth must be at least 1.
std::string nestedObjects(int depth) {
  std::string text;
  for (int i = 1; i < depth; ++i) text += R"({"a":)";
  text += "{}";
  text += std::string(static_cast<std::size_t>(depth - 1), '}');
  return text;
}

TEST(JsonParse, RefusedTexts) {
  // Besides broken syntax the list holds valid JSON scalars, which are refused because the top
  // level must be an object or an array. Texts with a zero byte are given their length so that the
  // part after it reaches the parser. The invalid UTF-8 includes an encoded surrogate, ED A0 80,
  // and the last text begins with a byte order mark.
  const std::string cases[] = {
      "",
      "   ",
      "1",
      "\"text\"",
      "true",
      "null",
      "[",
      R"({"a":1)",
      R"({"a":1} x)",
      "[] []",
      "{},",
      std::string("{}\0", 3),
      std::string("[1]\0garbage", 11),
      std::string("{\"a\":\"b\0\"}", 10),
      "[\"\xFF\"]",
      "[\"\xED\xA0\x80\"]",
      "{\"\xC3\"",
      "[1,]",
      "{'a':1}",
      "[NaN]",
      "\xEF\xBB\xBF{}",
  };
  for (const auto& text : cases) {
    // PrintToString escapes the zero bytes and the invalid UTF-8, which would garble a plain
    // trace.
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(Json::parse(text).has_value());
  }
}

TEST(JsonParse, AcceptedTexts) {
  const std::string cases[] = {
      "{}",
      "[]",
      " \t\r\n{} \t\r\n",
      R"({"a":[1,-2.5e3,true,false,null,"\u00e9"]})",
      "[\"\xC3\xA9\xF0\x9D\x84\x9E\"]",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Json::parse(text).has_value());
  }
}

TEST(JsonParse, DepthLimit) {
  // The limit is inclusive, and it is tested for arrays and objects separately so that neither
  // kind escapes the count.
  EXPECT_TRUE(Json::parse(nested(Json::maxDepth, '[', ']')).has_value());
  EXPECT_FALSE(Json::parse(nested(Json::maxDepth + 1, '[', ']')).has_value());
  EXPECT_TRUE(Json::parse(nestedObjects(Json::maxDepth)).has_value());
  EXPECT_FALSE(Json::parse(nestedObjects(Json::maxDepth + 1)).has_value());
  // Depth is nesting, not a count of containers: many siblings are fine.
  std::string siblings = "[";
  for (int i = 0; i < 2000; ++i) siblings += i ? ",[]" : "[]";
  siblings += "]";
  EXPECT_TRUE(Json::parse(siblings).has_value());
  // A megabyte of openers is refused without exhausting the stack.
  EXPECT_FALSE(Json::parse(std::string(1 << 20, '[')).has_value());
}

TEST(JsonWrite, KeepsOrderOrSortsNestedKeys) {
  auto document = Json::parse(R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":2},"B":0})");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(Json::write(*document), R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":2},"B":0})");
  // Sorting reaches objects inside arrays but leaves the order of array elements alone. "B" is
  // 0x42 and comes before "a", 0x61: case is not folded.
  EXPECT_EQ(Json::writeSorted(*document), R"({"B":0,"a":{"c":2,"d":[{"y":2,"z":1}]},"b":1})");
}

TEST(JsonWrite, SortsByUtf8Bytes) {
  auto document = Json::parse(R"({"\u00e9":1,"z":2,"aa":3,"a":4})");
  ASSERT_TRUE(document.has_value());
  // A key comes before longer keys that start with it, and C3 A9 follows "z" (7A) only if bytes
  // are compared as unsigned.
  EXPECT_EQ(Json::writeSorted(*document), "{\"a\":4,\"aa\":3,\"z\":2,\"\xC3\xA9\":1}");
}

TEST(JsonWrite, RefusesWhatJsonCannotCarry) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    // The bad number lies inside an array behind a valid member, so the writer has already
    // produced some text when it meets it. The result must still be nothing, not the part written
    // so far.
    Json::Document document(rapidjson::kObjectType);
    auto& allocator = document.GetAllocator();
    Json::Value inner(rapidjson::kArrayType);
    inner.PushBack(Json::Value(bad), allocator);
    document.AddMember("ok", 1, allocator);
    // RapidJSON moves the value into the document, which leaves inner null afterwards.
    document.AddMember("n", inner, allocator);
    EXPECT_EQ(Json::write(document), std::nullopt);
    EXPECT_EQ(Json::writeSorted(document), std::nullopt);
  }
  // Text set directly (not through Json::text) that is not UTF-8.
  Json::Document document(rapidjson::kObjectType);
  document.AddMember("t", Json::Value("a\xFF", document.GetAllocator()), document.GetAllocator());
  EXPECT_EQ(Json::write(document), std::nullopt);
  EXPECT_EQ(Json::writeSorted(document), std::nullopt);
}

// The size counted without writing is that of the text written, escapes
// included, and nothing where there would be no text.
TEST(JsonWrite, WrittenSizeIsTheLengthOfTheWrite) {
  for (const char* text : {R"({"a":[1,2.5,"x\u0001\"y",null,true],"\u00e9":{}})", "[]",
                           R"([{"k":"\u2028 and \\"}])"}) {
    auto document = Json::parse(text);
    ASSERT_TRUE(document.has_value()) << text;
    EXPECT_EQ(Json::writtenSize(*document), Json::write(*document)->size()) << text;
  }
  Json::Document document(rapidjson::kArrayType);
  document.PushBack(Json::Value(std::nan("")), document.GetAllocator());
  EXPECT_EQ(Json::writtenSize(document), std::nullopt);
}

TEST(JsonText, RepairsInvalidUtf8SoTheWriteSucceeds) {
  Json::Document document(rapidjson::kObjectType);
  auto& allocator = document.GetAllocator();
  document.AddMember("t", Json::text("a\xFF\xC3\xA9", allocator), allocator);
  document.AddMember("n", Json::text(std::string_view("x\0y", 3), allocator), allocator);
  // The stray FF becomes U+FFFD (EF BF BD) while the valid C3 A9 after it is kept. The zero byte
  // does not end the text; it is written as an escape.
  EXPECT_EQ(Json::write(document), "{\"t\":\"a\xEF\xBF\xBD\xC3\xA9\",\"n\":\"x\\u0000y\"}");
}

TEST(JsonText, AnEmptyViewWithoutStorageIsTheEmptyText) {
  // std::string_view{} has no data pointer; a copy from it must not read one.
  Json::Document document(rapidjson::kObjectType);
  auto& allocator = document.GetAllocator();
  document.AddMember("e", Json::text(std::string_view(), allocator), allocator);
  EXPECT_EQ(Json::write(document), "{\"e\":\"\"}");
}

TEST(JsonMember, FindsKeysOfObjectsOnly) {
  auto document = Json::parse(R"({"a":1,"b":{"c":true}})");
  ASSERT_TRUE(document.has_value());
  ASSERT_NE(Json::member(*document, "a"), nullptr);
  EXPECT_EQ(Json::member(*document, "a")->GetInt(), 1);
  // "c" exists only inside "b", and the lookup does not descend.
  EXPECT_EQ(Json::member(*document, "c"), nullptr);
  EXPECT_EQ(Json::member(*document, "A"), nullptr);
  // Here the value searched is the number 1. RapidJSON's own FindMember requires an object, so the
  // helper has to test the type before it looks.
  EXPECT_EQ(Json::member(*Json::member(*document, "a"), "a"), nullptr);
  auto array = Json::parse(R"([{"a":1}])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(Json::member(*array, "a"), nullptr);
}

TEST(JsonInteger, RangeAndFractionTable) {
  constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* number;
    std::int64_t min;
    std::int64_t max;
    std::optional<std::int64_t> expected;
  };
  // Fractions are cut towards zero: -0.5 becomes 0 and fits, -1.5 becomes -1 and does not. The
  // largest int64 rounds up to 2^63 when converted to double, so a comparison in doubles would let
  // 2^63 through; -2^63 is exact and is accepted.
  const Case cases[] = {
      {"5", 0, 10, 5},
      {"0", 0, 10, 0},
      {"10", 0, 10, 10},
      {"11", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"10.9", 0, 10, 10},  // the fraction is dropped before the range test
      {"-0.5", 0, 10, 0},
      {"-1.5", 0, 10, std::nullopt},
      {"1e2", 0, 1000, 100},
      {"2.5e0", 0, 10, 2},
      {"5.0", 0, 10, 5},
      {"\"5\"", 0, 10, std::nullopt},
      {"true", 0, 10, std::nullopt},
      {"null", 0, 10, std::nullopt},
      {"[5]", 0, 10, std::nullopt},
      {"9223372036854775807", min64, max64, max64},
      {"-9223372036854775808", min64, max64, min64},
      {"9223372036854775808", min64, max64, std::nullopt},
      {"18446744073709551615", min64, max64, std::nullopt},
      {"9223372036854775808", -10, -1, std::nullopt},
      {"9.2233720368547758e18", min64, max64, std::nullopt},  // 2^63
      {"-9.2233720368547758e18", min64, max64, min64},
      {"1e19", min64, max64, std::nullopt},
      {"-1e19", min64, max64, std::nullopt},
      {"2147483648", -2147483648LL, 2147483647LL, std::nullopt},
      {"-2147483648", -2147483648LL, 2147483647LL, -2147483648LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " in [" << c.min << ", " << c.max << "]");
    // Wrapped in an array because the parser refuses a bare number at the top level.
    auto document = Json::parse(std::string("[") + c.number + "]");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(Json::integer((*document)[0], c.min, c.max), c.expected);
  }
}

// The public JSON parsing test corpus: y_ files must parse (when their top
// level is an object or an array), n_ files must be refused, i_ files may go
// either way but must not crash.
class JsonSuite : public testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so forEach never opens a folder that is not
  // there; directory_iterator would throw.
  void SetUp() override {
    if (!std::filesystem::is_directory(folder_)) GTEST_SKIP() << folder_ << " not present";
  }

  // Passes the bytes of each file whose name starts with the prefix and an underscore to the
  // check. The count returned lets a test fail when nothing matched, where it would otherwise pass
  // without having checked a single file.
  template <typename Check>
  int forEach(char prefix, Check check) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::string name = entry.path().filename().string();
      if (name.size() < 2 || name[0] != prefix || name[1] != '_') continue;
      // Binary mode, so that line ends and control bytes reach the parser unchanged.
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(name);
      check(bytes);
      ++count;
    }
    return count;
  }

  // Judges by the first character that is not JSON whitespace. Empty or blank text has none and
  // gives false.
  static bool containerAtTop(const std::string& bytes) {
    auto first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (bytes[first] == '[' || bytes[first] == '{');
  }

  std::filesystem::path folder_ = QUENLOR_JSON_SUITE;
};

TEST_F(JsonSuite, AcceptsEveryValidContainer) {
  int n = forEach('y', [](const std::string& bytes) {
    // An equality and not a plain expectation of success: valid files with a scalar at the top
    // must be refused.
    EXPECT_EQ(Json::parse(bytes).has_value(), containerAtTop(bytes));
  });
  EXPECT_GT(n, 0);
}

TEST_F(JsonSuite, RefusesEveryInvalidText) {
  int n = forEach('n', [](const std::string& bytes) { EXPECT_FALSE(Json::parse(bytes)); });
  EXPECT_GT(n, 0);
}

TEST_F(JsonSuite, SurvivesImplementationDefinedTexts) {
  int n = forEach('i', [](const std::string& bytes) {
    auto document = Json::parse(bytes);
    // Whatever was accepted can be written, or refused as a whole.
    if (document) (void)Json::writeSorted(*document);
  });
  EXPECT_GT(n, 0);
}

}  // namespace

namespace {

// Text from another process's JSON: bounded, repaired within the bound, and
// nothing for what is no text.
TEST(JsonBoundedText, CutAndRepairedWithinTheBound) {
  const auto doc =
      Json::parse(R"({"short":"abc","long":"abcdefgh","bad":"\uDFFB\uDFFB","empty":"","number":5,)"
                  R"("cut":"ab\u00e9"})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(Json::boundedText(*doc, "short", 4), "abc");
  // The bound counts bytes, and a longer text is shortened, not refused.
  EXPECT_EQ(Json::boundedText(*doc, "long", 4), "abcd");
  // Each lone surrogate is three bytes that are no UTF-8: replaced, and the
  // replacements stop at the bound.
  const auto bad = Json::boundedText(*doc, "bad", 7);
  ASSERT_TRUE(bad);
  // U+FFFD takes 3 bytes, so two of them fill 6 of the 7 allowed and a third would need 9.
  EXPECT_EQ(bad->size(), 6u);
  EXPECT_TRUE(Utf8::valid(*bad));
  // A character cut in two becomes U+FFFD only where the bound allows it.
  EXPECT_EQ(Json::boundedText(*doc, "cut", 3), "ab");
  // An empty text gives nothing, just like a number or a missing key, so callers cannot tell these
  // apart.
  EXPECT_EQ(Json::boundedText(*doc, "empty", 4), std::nullopt);
  EXPECT_EQ(Json::boundedText(*doc, "number", 4), std::nullopt);
  EXPECT_EQ(Json::boundedText(*doc, "absent", 4), std::nullopt);
}

}  // namespace
