/*
 * Checks how an application, given by bundle identifier and name, is put into a refusal category
 * or into none. One table of cases drives NeverList::category, each row singling out a rule or the
 * precedence between two rules. The table tests then pin the size, order and spelling of the rule
 * tables and send exact keys and name words back through category, so a row shadowed by a
 * conflicting earlier one shows up. The last tests call lower-casing and word splitting directly,
 * the two steps on which matching of mixed-case and punctuated input depends.
 */
#include "denylist/never_list.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "denylist/unicode_text.h"

namespace {

using Text = std::optional<std::string>;

// An absent `expected` means that no rule matches. An absent identifier is an input of its own:
// with no name either it gives "system", while an identifier outside the tables with no name gives
// nothing.
struct Case {
  const char* why;
  Text bundleId;
  Text name;
  std::optional<std::string> expected;
};

// Serves both as a missing input and as the expectation that no category comes back.
const std::optional<std::string> none;

// GoogleTest finds this by argument-dependent lookup and prints the reason in place of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.why; }

class CategoryTest : public testing::TestWithParam<Case> {};

TEST_P(CategoryTest, GivesTheFirstMatchingRule) {
  const Case& c = GetParam();
  auto got = NeverList::category(c.bundleId, c.name);
  // Copied into the type of `expected`, so that the two optionals compare directly and no match
  // stays different from an empty category.
  std::optional<std::string> text;
  if (got) text = std::string(*got);
  EXPECT_EQ(text, c.expected);
}

// In the rows about precedence the two inputs point to different categories, so the result tells
// which rule won: "com.apple.keychainaccess" named "Terminal" must give "password". A name such as
// "Notes" matches no word, which leaves the identifier as the only source of a category.
const Case cases[] = {
    // Exact rule, after lower-casing.
    {"exact key", "com.apple.systempreferences", "Whatever", "system"},
    {"exact key in mixed case", "com.apple.Terminal", "Notes", "terminal"},
    {"exact key wins over a name word", "com.apple.keychainaccess", "Terminal", "password"},
    {"exact key plus a suffix is not exact", "com.apple.terminal.x", "Notes", none},
    {"exact key plus a suffix still refused by name", "com.apple.terminal.x", "Terminal",
     "terminal"},
    {"last exact row", "com.raphaelamorim.rio", "Rio", "terminal"},
    // Prefix rule.
    {"prefix in upper case", "COM.QUENLOR.APP", "Helper", "quenlor"},
    {"prefix row 3", "com.apple.systempreferences.extension", "Notes", "system"},
    {"neither exact nor prefix 3", "com.apple.systempreferencesx", "Notes", none},
    {"neither exact nor prefix 3, refused by name", "com.apple.systempreferencesx", "Bank",
     "finance"},
    {"prefix without a trailing dot continues a word", "com.termiusx.app", "Notes", "terminal"},
    {"prefix with a trailing dot needs the dot", "com.paypalx.app", "Notes", none},
    {"prefix is the whole identifier", "com.roboform", "Notes", "password"},
    {"prefix wins over a name word", "com.quenlor.app", "Bank", "quenlor"},
    {"last prefix row", "com.revolut.app", "Notes", "finance"},
    // Name words.
    {"identifier ending in a table word", "org.example.bank", "Notes", none},
    {"word inside the name", "org.example.notes", "My Bank Notes", "finance"},
    {"word with a digit", "org.example.pw", "1Password 7", "password"},
    {"longer word does not match", "org.example.x", "Banker", none},
    {"word plus letters does not match", "org.example.x", "passwordgen", none},
    {"table order decides, not the name's order", "org.example.x", "Wallet Terminal", "terminal"},
    {"hyphen separates", "org.example.x", "Crypto-Tracker", "finance"},
    {"no separator, no word", "org.example.x", "Cryptotracker", none},
    {"upper-case name", "org.example.x", "BANK", "finance"},
    {"separators at both ends and in runs", "org.example.x", "  --bank!!  ", "finance"},
    {"underscore separates", "org.example.x", "my_wallet", "finance"},
    // No identifier.
    {"no identifier", none, "Background Agent", "system"},
    {"no identifier, a name word first", none, "Bank", "finance"},
    {"no identifier, no name", none, none, "system"},
    {"empty identifier and empty name", "", "", "system"},
    {"identifier outside the tables, no name", "org.example.notes", none, none},
    {"identifier outside the tables, empty name", "org.example.notes", "", none},
    // Unicode.
    {"dotted capital I lowers to i plus a combining dot", "org.example.x", "İstanbul Bank",
     "finance"},
    {"the combining dot stays part of the word", "org.example.x", "İTERM", none},
    {"Kelvin sign lowers to k", "org.example.x", "\u212AITTY", "terminal"},
    {"Kelvin sign in the identifier", "com.apple.\u212Aeychainaccess", "Notes", "password"},
    {"a mark joins the word", "org.example.x", "Bank\u0301", none},
    {"a non-ASCII letter joins the word", "org.example.x", "Bankö", none},
    {"middle dot separates", "org.example.x", "Notes\u00B7Bank", "finance"},
    {"em dash separates", "org.example.x", "Notes\u2014Wallet", "finance"},
    {"no-break space separates", "org.example.x", "Crypto\u00A0Tracker", "finance"},
    {"emoji separates", "org.example.x", "\U0001F4B0Wallet", "finance"},
    {"Arabic-Indic digit joins the word", "org.example.x", "\u0661password", none},
    {"Greek capital word lowers", "org.example.x", "ΤΡΑΠΕΖΑ Bank", "finance"},
    {"ill-formed bytes separate", "org.example.x", "Wallet\xff", "finance"},
    {"full-width letters are not ASCII", "org.example.x", "\uFF22\uFF41\uFF4E\uFF4B", none},
};

// The case's words in CamelCase: "exact key in mixed case" gives ExactKeyInMixedCase.
std::string caseName(const testing::TestParamInfo<Case>& info) {
  // GoogleTest wants unique names of letters, digits and underscores, so two reasons may not
  // differ in punctuation alone. Any other character is dropped and capitalizes what follows: "the
  // name's order" ends up as TheNameSOrder.
  std::string name;
  bool upper = true;
  for (const char* p = info.param.why; *p != '\0'; ++p) {
    // std::isalnum and std::toupper are undefined for negative values other than EOF, which a
    // plain char can hold.
    unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c)) {
      upper = true;
      continue;
    }
    name.push_back(upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c));
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rules, CategoryTest, testing::ValuesIn(cases), caseName);

TEST(NeverListTables, HoldTheirRowsInOrder) {
  EXPECT_EQ(NeverList::exact().size(), 21u);
  // Fatal, unlike the check above, because the lines below index into these two tables.
  ASSERT_EQ(NeverList::prefixes().size(), 34u);
  ASSERT_EQ(NeverList::words().size(), 38u);
  EXPECT_EQ(NeverList::prefixes().front().key, "com.quenlor.");
  EXPECT_EQ(NeverList::prefixes()[5].key, "com.termius");
  EXPECT_EQ(NeverList::prefixes().back().key, "com.revolut.");
  // Position matters here, as the first matching row wins: "Wallet Terminal" is a terminal since
  // row 1 comes before row 20.
  EXPECT_EQ(NeverList::words()[1].key, "terminal");
  EXPECT_EQ(NeverList::words()[20].key, "wallet");
  EXPECT_EQ(NeverList::words().back().key, "metamask");

  const std::set<std::string_view> categories{"system", "password", "terminal", "finance",
                                              "quenlor"};
  // Input is lowered before it is compared, so a key holding a capital letter could never match.
  auto lowerAscii = [](std::string_view key) {
    for (char c : key) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
      // the test.
      if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
  };
  for (const auto& [key, category] : NeverList::exact()) {
    EXPECT_TRUE(categories.count(category)) << key;
    EXPECT_TRUE(lowerAscii(key)) << key;
    // With no name given, a name word cannot supply the answer in place of the identifier.
    EXPECT_EQ(NeverList::category(std::string(key), std::nullopt), category) << key;
  }
  for (const auto& row : NeverList::prefixes()) {
    EXPECT_TRUE(categories.count(row.category)) << row.key;
    EXPECT_TRUE(lowerAscii(row.key)) << row.key;
  }
  for (const auto& row : NeverList::words()) {
    EXPECT_TRUE(categories.count(row.category)) << row.key;
    EXPECT_TRUE(lowerAscii(row.key)) << row.key;
    // The identifier lies outside the tables, so the name alone decides. A key that held a
    // separator, or followed an equal key of another category, would fail here.
    EXPECT_EQ(NeverList::category("org.example.x", std::string(row.key)), row.category) << row.key;
  }
}

TEST(NeverListTables, ExactIsBuiltOnceAcrossThreads) {
  std::vector<const void*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot of a vector that is never resized, so no lock is
    // needed; the joins come before the slots are read.
    threads.emplace_back([&seen, i] { seen[i] = &NeverList::exact(); });
  }
  for (auto& t : threads) t.join();
  for (const void* table : seen) EXPECT_EQ(table, seen.front());
}

TEST(UnicodeText, LowerCaseUsesTheFullMapping) {
  EXPECT_EQ(NeverList::lowerCase("İstanbul"), "i\u0307stanbul");
  EXPECT_EQ(NeverList::lowerCase("STRASSE ẞ"), "strasse ß");
  // A capital sigma at the end of a word lowers to the final form, so the result depends on the
  // neighbouring letters and cannot come from mapping one character at a time.
  EXPECT_EQ(NeverList::lowerCase("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(NeverList::lowerCase("MiXeD 123"), "mixed 123");
  EXPECT_EQ(NeverList::lowerCase(""), "");
}

TEST(UnicodeText, SplitWordsKeepsLettersMarksAndDigits) {
  std::vector<std::string_view> words;
  NeverList::splitWords("--a\u0301b 12\u00B7\U00010400x,,", words);
  EXPECT_EQ(words, (std::vector<std::string_view>{"a\u0301b", "12", "\U00010400x"}));
  words.clear();
  NeverList::splitWords(" \t!", words);
  EXPECT_TRUE(words.empty());
}

}  // namespace
