/*
 * Pins down the rules that turn AT-SPI role names, action names, texts and numbers into AX words
 * and attribute values. Most tests keep a table of literal inputs with the expected results and
 * send each row through one function of AtspiNames; one instead walks the role numbers and checks
 * just the form of the result. The tests share no state, so they can run in any order. Roles pass
 * through two steps, from number to AT-SPI name and from name plus state bits to role and subrole,
 * and the tests cover each step apart and both together.
 */
#include "platform/atspi/names.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A state number is a bit position in a 64-bit set, so bit(4) is 16. The one is widened before the
// shift because a plain int would overflow for positions above 30.
constexpr std::uint64_t bit(int state) { return std::uint64_t{1} << state; }

// One row: an AT-SPI role name and the state bits set on the element, with the AX role and subrole
// they must give. Zero means that no state is set.
struct RoleCase {
  const char* atspi;
  std::uint64_t states;
  const char* role;
  const char* subrole;  // null: none
};

// For most roles the name alone decides. "text" and "entry" become a text area when MULTI_LINE is
// set, and "combo box" becomes AXComboBox when EDITABLE is set, while "password text" stays a
// secure field even with MULTI_LINE. "color chooser", "tearoff menu item" and "separator" give AX
// followed by the camel case of the name, so "color chooser" becomes AXColorChooser.
TEST(AtspiNamesTest, MapsRolesAsTheTableSays) {
  const RoleCase cases[] = {
      {"frame", 0, "AXWindow", "AXStandardWindow"},
      {"window", 0, "AXWindow", "AXStandardWindow"},
      {"dialog", 0, "AXWindow", "AXDialog"},
      {"alert", 0, "AXWindow", "AXDialog"},
      {"file chooser", 0, "AXWindow", "AXDialog"},
      {"push button", 0, "AXButton", nullptr},
      {"button", 0, "AXButton", nullptr},
      {"toggle button", 0, "AXCheckBox", "AXToggle"},
      {"check box", 0, "AXCheckBox", nullptr},
      {"radio button", 0, "AXRadioButton", nullptr},
      {"page tab", 0, "AXRadioButton", "AXTabButton"},
      {"page tab list", 0, "AXTabGroup", nullptr},
      {"text", 0, "AXTextField", nullptr},
      {"text", bit(ATSPI_STATE_SINGLE_LINE), "AXTextField", nullptr},
      {"text", bit(ATSPI_STATE_MULTI_LINE), "AXTextArea", nullptr},
      {"entry", 0, "AXTextField", nullptr},
      {"entry", bit(ATSPI_STATE_MULTI_LINE), "AXTextArea", nullptr},
      {"password text", bit(ATSPI_STATE_MULTI_LINE), "AXTextField", "AXSecureTextField"},
      {"label", 0, "AXStaticText", nullptr},
      {"static", 0, "AXStaticText", nullptr},
      {"menu bar", 0, "AXMenuBar", nullptr},
      {"menu", 0, "AXMenu", nullptr},
      {"menu item", 0, "AXMenuItem", nullptr},
      {"check menu item", 0, "AXMenuItem", nullptr},
      {"radio menu item", 0, "AXMenuItem", nullptr},
      {"combo box", 0, "AXPopUpButton", nullptr},
      {"combo box", bit(ATSPI_STATE_EDITABLE), "AXComboBox", nullptr},
      {"slider", 0, "AXSlider", nullptr},
      {"spin button", 0, "AXIncrementor", nullptr},
      {"scroll bar", 0, "AXScrollBar", nullptr},
      {"scroll pane", 0, "AXScrollArea", nullptr},
      {"viewport", 0, "AXScrollArea", nullptr},
      {"table", 0, "AXTable", nullptr},
      {"tree table", 0, "AXOutline", nullptr},
      {"tree", 0, "AXOutline", nullptr},
      {"table row", 0, "AXRow", nullptr},
      {"tree item", 0, "AXRow", nullptr},
      {"list item", 0, "AXRow", nullptr},
      {"table cell", 0, "AXCell", nullptr},
      {"list", 0, "AXList", nullptr},
      {"list box", 0, "AXList", nullptr},
      {"progress bar", 0, "AXProgressIndicator", nullptr},
      {"level bar", 0, "AXLevelIndicator", nullptr},
      {"image", 0, "AXImage", nullptr},
      {"icon", 0, "AXImage", nullptr},
      {"animation", 0, "AXImage", nullptr},
      {"link", 0, "AXLink", nullptr},
      {"heading", 0, "AXHeading", nullptr},
      {"panel", 0, "AXGroup", nullptr},
      {"filler", 0, "AXGroup", nullptr},
      {"section", 0, "AXGroup", nullptr},
      {"grouping", 0, "AXGroup", nullptr},
      {"form", 0, "AXGroup", nullptr},
      {"tool bar", 0, "AXToolbar", nullptr},
      {"document web", 0, "AXWebArea", nullptr},
      {"document frame", 0, "AXWebArea", nullptr},
      {"application", 0, "AXApplication", nullptr},
      {"color chooser", 0, "AXColorChooser", nullptr},
      {"tearoff menu item", bit(ATSPI_STATE_EDITABLE), "AXTearoffMenuItem", nullptr},
      {"separator", 0, "AXSeparator", nullptr},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.atspi);
    auto mapped = AtspiNames::mapRole(c.atspi, c.states);
    EXPECT_EQ(mapped.role, c.role);
    // A null pointer can't be compared as a string, so a missing subrole is checked on the
    // optional itself.
    if (c.subrole == nullptr) {
      EXPECT_FALSE(mapped.subrole.has_value());
    } else {
      EXPECT_EQ(mapped.subrole, c.subrole);
    }
  }
}

// Role numbers outside the library's range must give an empty optional, not a made-up name.
TEST(AtspiNamesTest, NamesRoleNumbersAsTheLibraryDoes) {
  EXPECT_EQ(AtspiNames::roleName(ATSPI_ROLE_PUSH_BUTTON), "push button");
  EXPECT_EQ(AtspiNames::roleName(ATSPI_ROLE_PASSWORD_TEXT), "password text");
  EXPECT_EQ(AtspiNames::roleName(ATSPI_ROLE_FRAME), "frame");
  EXPECT_FALSE(AtspiNames::roleName(ATSPI_ROLE_COUNT + 5).has_value());
  // The largest 32-bit number would turn into -1 as a signed int and slip past a check of the
  // upper bound alone.
  EXPECT_FALSE(AtspiNames::roleName(std::numeric_limits<std::uint32_t>::max()).has_value());
}

// Checks the form of the mapped role, not its exact word, so a role that has no row in the table
// above must still give "AX", a capital letter and no separators.
TEST(AtspiNamesTest, EveryKnownRoleMapsToOneWord) {
  for (std::uint32_t role = 0; role < ATSPI_ROLE_COUNT; ++role) {
    auto name = AtspiNames::roleName(role);
    // Numbers without a name have nothing to map and are skipped.
    if (!name) continue;
    SCOPED_TRACE(*name);
    std::string mapped = AtspiNames::mapRole(*name, 0).role;
    // ASSERT ends the test here, because the checks below read the third character.
    ASSERT_GT(mapped.size(), 2u);
    EXPECT_EQ(mapped.substr(0, 2), "AX");
    EXPECT_TRUE(mapped[2] >= 'A' && mapped[2] <= 'Z');
    EXPECT_EQ(mapped.find_first_of(" -_"), std::string::npos);
  }
}

// Spaces, hyphens and underscores all separate words, and runs of them, or ones at either end, add
// nothing. The first letter of a word is raised and the rest is kept: "expand-or_contract" splits
// into three words and gives "ExpandOrContract". Input made of separators alone gives an empty
// string.
TEST(AtspiNamesTest, CamelCaseJoinsWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"color chooser", "ColorChooser"},
      {"expand-or_contract", "ExpandOrContract"},
      {"  two  spaces ", "TwoSpaces"},
      {"already Camel", "AlreadyCamel"},
      {"x", "X"},
      {"", ""},
      {"-_ ", ""},
  };
  for (const auto& [words, camel] : cases) EXPECT_EQ(AtspiNames::camelCase(words), camel) << words;
}

// "click", "press" and "activate" all mean AXPress, whatever the case of the first letter; other
// names get AX and their camel case. Names without any word, such as "" and " ", are dropped
// rather than becoming a bare "AX".
TEST(AtspiNamesTest, MapsActionNames) {
  using List = std::vector<std::string>;
  const std::pair<List, List> cases[] = {
      {{"click"}, {"AXPress"}},
      {{"press"}, {"AXPress"}},
      {{"activate"}, {"AXPress"}},
      {{"Click"}, {"AXPress"}},
      {{"increment", "decrement"}, {"AXIncrement", "AXDecrement"}},
      {{"expand or contract", "show-menu"}, {"AXExpandOrContract", "AXShowMenu"}},
      // Duplicates after mapping are dropped; the first position stays.
      {{"menu", "click", "activate", "menu", "press"}, {"AXMenu", "AXPress"}},
      {{"", " ", "customize"}, {"AXCustomize"}},
      {{}, {}},
  };
  // Whole lists are compared, so the order of the actions counts as well.
  for (const auto& [names, mapped] : cases) EXPECT_EQ(AtspiNames::mapActions(names), mapped);
}

// The role is asked first: check boxes and their kin use the checked state even when a number and
// a text are on offer, and a page tab uses the selected state. Otherwise a number wins over a
// text, as the spin button with both shows, and an element with neither has no value.
TEST(AtspiNamesTest, ChoosesWhereValuesComeFrom) {
  using Source = AtspiNames::ValueSource;
  struct Case {
    const char* role;
    bool value;
    bool text;
    Source source;
  };
  const Case cases[] = {
      // A password field never gives its text, whatever it offers.
      {"password text", true, true, Source::None},
      {"check box", true, true, Source::Checked},
      {"toggle button", false, false, Source::Checked},
      {"radio button", false, false, Source::Checked},
      {"check menu item", false, false, Source::Checked},
      {"radio menu item", false, false, Source::Checked},
      {"page tab", false, true, Source::Selected},
      {"slider", true, false, Source::Number},
      {"spin button", true, true, Source::Number},
      {"label", false, true, Source::Text},
      {"text", false, true, Source::Text},
      {"label", false, false, Source::None},
      {"push button", false, false, Source::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AtspiNames::valueSource(c.role, c.value, c.text), c.source) << c.role;
  }
}

// The limit counts UTF-8 characters, so a cut never lands inside one. In "Größe" the first three
// characters take four bytes, as "ö" takes two; cutting after three bytes would leave half of it.
TEST(AtspiNamesTest, CutsTextsByCharactersNotBytes) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, four bytes
  EXPECT_EQ(AtspiNames::firstCharacters("Hello", 3), "Hel");
  EXPECT_EQ(AtspiNames::firstCharacters("Hello", 5), "Hello");
  // A limit beyond the end returns the whole text.
  EXPECT_EQ(AtspiNames::firstCharacters("Hello", 8192), "Hello");
  EXPECT_EQ(AtspiNames::firstCharacters("", 3), "");
  EXPECT_EQ(AtspiNames::firstCharacters("Größe", 3), "Grö");
  EXPECT_EQ(AtspiNames::firstCharacters(emoji + emoji + "x", 2), emoji + emoji);
  // Ties textLimit to 8192: of 9000 letters exactly that many remain.
  EXPECT_EQ(AtspiNames::firstCharacters(std::string(9000, 'a'), AtspiNames::textLimit),
            std::string(8192, 'a'));
  EXPECT_EQ(AtspiNames::firstCharacters("abc", 0), "");
}

// Integral values that fit come back as 64-bit integers, other finite ones as doubles. std::get
// throws if the variant holds another type, so each line checks the form along with the value.
TEST(AtspiNamesTest, NumbersKeepTheirFormAndDropWhatJsonCannotCarry) {
  EXPECT_EQ(std::get<std::int64_t>(AtspiNames::number(42.0)), 42);
  EXPECT_EQ(std::get<std::int64_t>(AtspiNames::number(-7.0)), -7);
  // Negative zero loses its sign on becoming an integer.
  EXPECT_EQ(std::get<std::int64_t>(AtspiNames::number(-0.0)), 0);
  // -2^63 is the smallest 64-bit integer and still fits, whereas 2^63 below is one more than the
  // largest and must stay a double, since converting it would be undefined.
  EXPECT_EQ(std::get<std::int64_t>(AtspiNames::number(-0x1p63)),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_DOUBLE_EQ(std::get<double>(AtspiNames::number(0.5)), 0.5);
  // Integral, but beyond a 64-bit integer.
  EXPECT_DOUBLE_EQ(std::get<double>(AtspiNames::number(0x1p63)), 0x1p63);
  EXPECT_DOUBLE_EQ(std::get<double>(AtspiNames::number(1e300)), 1e300);
  // JSON has no literal for NaN or the infinities, so they give no value at all.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(AtspiNames::number(bad))) << bad;
  }
}

}  // namespace
