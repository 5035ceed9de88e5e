/*
 * Builds accessibility nodes by hand and checks which attribute values come out of them. A node
 * carries what was read from an element; nodeAttribute derives one attribute from it, while
 * needsText and needsNumber tell beforehand which further reads are wanted. A field left unset
 * means that nothing was read, and the tests keep that apart from an empty text, a zero or a
 * cleared state, because it must give an absent attribute instead of a made-up value.
 */
#include "platform/atspi/node.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr std::uint64_t bit(int state) { return std::uint64_t{1} << state; }

// The states default to a known, empty set, which is not the same as unknown states. A test that
// needs unknown ones calls states.reset() afterwards.
AtspiNode node(AtspiRole role, std::uint64_t states = 0, std::uint32_t interfaces = 0) {
  AtspiNode n;
  n.role = role;
  n.states = states;
  n.interfaces = interfaces;
  return n;
}

// Absent is the monostate alternative; an empty string or false is a present value.
bool absent(const AttrValue& value) { return std::holds_alternative<std::monostate>(value); }

// A printable form, for comparisons with readable failures.
std::string show(const AttrValue& value) {
  // Each type gets its own form so that equal-looking values of different types don't match: the
  // integer 1 shows as "int:1", the boolean as "true" and 0.25 as "double:0.250000".
  if (absent(value)) return "absent";
  if (auto* text = std::get_if<std::string>(&value)) return "text:" + *text;
  if (auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  if (auto* integer = std::get_if<std::int64_t>(&value)) return "int:" + std::to_string(*integer);
  if (auto* real = std::get_if<double>(&value)) return "double:" + std::to_string(*real);
  // Geometry values end up here and all look alike, so tests on positions and sizes take them out
  // with std::get instead.
  return "other";
}

// The node offers the text interface, so it is the role alone that keeps the text from being asked
// for.
TEST(AtspiNodeTest, PasswordFieldsAreSecureAndTheirTextIsNeverWanted) {
  AtspiNode field = node(ATSPI_ROLE_PASSWORD_TEXT, 0, AtspiInterface::text);
  EXPECT_EQ(std::get<std::string>(AtspiAttributes::nodeAttribute(field, Attr::Role)),
            "AXTextField");
  EXPECT_EQ(std::get<std::string>(AtspiAttributes::nodeAttribute(field, Attr::Subrole)),
            "AXSecureTextField");
  EXPECT_FALSE(AtspiAttributes::needsText(field));
  // Even a text that somehow got there never comes out as the value.
  field.text = "secret";
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(field, Attr::Value)));
}

// A default node has no role. Such an element could be a password field, so even with both
// interfaces on offer neither its text nor its number is wanted.
TEST(AtspiNodeTest, WithoutTheRoleNoValueIsRead) {
  AtspiNode unknown;
  unknown.interfaces = AtspiInterface::text | AtspiInterface::value;
  EXPECT_FALSE(AtspiAttributes::needsText(unknown));
  EXPECT_FALSE(AtspiAttributes::needsNumber(unknown));
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(unknown, Attr::Role)));
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(unknown, Attr::Subrole)));
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(unknown, Attr::Value)));
}

// The role picks the source, and the value then comes from the states, the number or the text. If
// that source wasn't read, the value is absent.
TEST(AtspiNodeTest, ValuesFollowTheirSource) {
  struct Case {
    const char* label;
    AtspiNode node;
    AttrValue value;
  };
  AtspiNode checked = node(ATSPI_ROLE_CHECK_BOX, bit(ATSPI_STATE_CHECKED));
  // Its states are known and CHECKED is not among them, so the value is 0. The check box below has
  // no states at all and gives absent, not 0.
  AtspiNode unchecked = node(ATSPI_ROLE_TOGGLE_BUTTON);
  AtspiNode checkNoStates = node(ATSPI_ROLE_CHECK_BOX);
  checkNoStates.states.reset();
  AtspiNode tab = node(ATSPI_ROLE_PAGE_TAB, bit(ATSPI_STATE_SELECTED) | bit(ATSPI_STATE_CHECKED));
  AtspiNode slider = node(ATSPI_ROLE_SLIDER, 0, AtspiInterface::value);
  slider.number = 42.0;
  // Copies keep the slider's role and interface, so just the number differs between these cases.
  AtspiNode fraction = slider;
  fraction.number = 0.25;
  AtspiNode notANumber = slider;
  notANumber.number = std::nan("");
  // Offers the value interface, but its number was never filled in.
  AtspiNode unread = node(ATSPI_ROLE_SLIDER, 0, AtspiInterface::value);
  AtspiNode label = node(ATSPI_ROLE_LABEL, 0, AtspiInterface::text);
  label.text = "Hello";
  AtspiNode emptyText = label;
  emptyText.text = "";
  // CHECKED is set on purpose: a push button has no value, whatever its states.
  AtspiNode button = node(ATSPI_ROLE_PUSH_BUTTON, bit(ATSPI_STATE_CHECKED));

  // The expected values spell out std::int64_t so that they select the integer alternative of the
  // variant, not the boolean or the double.
  const Case cases[] = {
      {"checked box", checked, std::int64_t{1}},
      {"unchecked toggle", unchecked, std::int64_t{0}},
      {"check box without states", checkNoStates, std::monostate{}},
      {"selected tab", tab, std::int64_t{1}},
      {"integral slider", slider, std::int64_t{42}},
      {"fractional slider", fraction, 0.25},
      {"slider at NaN", notANumber, std::monostate{}},
      {"slider not read", unread, std::monostate{}},
      {"label", label, std::string("Hello")},
      {"empty text stays a text", emptyText, std::string()},
      {"button", button, std::monostate{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(AtspiAttributes::nodeAttribute(c.node, Attr::Value)), show(c.value)) << c.label;
  }
}

// Enabled follows ENABLED, Main follows ACTIVE, Focused follows FOCUSED and Minimized follows
// ICONIFIED. With known states, a missing bit means false.
TEST(AtspiNodeTest, StatesGiveTheBooleans) {
  AtspiNode n = node(ATSPI_ROLE_FRAME, bit(ATSPI_STATE_ENABLED) | bit(ATSPI_STATE_ACTIVE));
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Enabled)), "true");
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Main)), "true");
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Focused)), "false");
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Minimized)), "false");
  // The assignment replaces the whole set, so ENABLED is gone and Enabled turns false.
  n.states = bit(ATSPI_STATE_FOCUSED) | bit(ATSPI_STATE_ICONIFIED);
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Enabled)), "false");
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Focused)), "true");
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Minimized)), "true");
  // Unknown states give no answer, since false would claim something that was never read.
  n.states.reset();
  for (Attr attr : {Attr::Enabled, Attr::Focused, Attr::Main, Attr::Minimized}) {
    EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(n, attr)));
  }
}

// The extents hold x, y, width and height; Position takes the first two and Size the last two.
TEST(AtspiNodeTest, ExtentsGiveAPointAndASize) {
  AtspiNode n = node(ATSPI_ROLE_PUSH_BUTTON, 0, AtspiInterface::component);
  // Offering the component interface is not enough: until extents are filled in, both attributes
  // are absent.
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(n, Attr::Position)));
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(n, Attr::Size)));
  n.extents = AtspiExtents{-5, 10, 300, 20};
  auto position = std::get<GeometryValue>(AtspiAttributes::nodeAttribute(n, Attr::Position));
  auto size = std::get<GeometryValue>(AtspiAttributes::nodeAttribute(n, Attr::Size));
  EXPECT_EQ(position.kind, GeometryValue::Kind::Point);
  // A negative coordinate is a real place, left of the screen's origin. It is a negative width or
  // height that rules out the extents, and then position and size vanish together.
  EXPECT_EQ(position.first, -5);
  EXPECT_EQ(position.second, 10);
  EXPECT_EQ(size.kind, GeometryValue::Kind::Size);
  EXPECT_EQ(size.first, 300);
  EXPECT_EQ(size.second, 20);
  // Browsers give -1 on every side for hidden parts: no place on screen.
  for (AtspiExtents none :
       {AtspiExtents{-1, -1, -1, -1}, AtspiExtents{10, 10, -1, 5}, AtspiExtents{10, 10, 5, -1}}) {
    n.extents = none;
    EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(n, Attr::Position)));
    EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(n, Attr::Size)));
  }
  n.extents = AtspiExtents{-1, -1, 0, 0};  // an empty element still has a place
  EXPECT_FALSE(absent(AtspiAttributes::nodeAttribute(n, Attr::Position)));
}

// An element with an empty name has a title, which is empty; one whose description was never read
// has no description.
TEST(AtspiNodeTest, TextsPassThroughAndMissingOnesAreAbsent) {
  AtspiNode n = node(ATSPI_ROLE_LABEL);
  n.name = "";
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Title)), "text:");
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(n, Attr::Description)));
  n.description = "Tip";
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Description)), "text:Tip");
}

// The role attribute depends on the states too, so the same AT-SPI role gives two AX roles.
TEST(AtspiNodeTest, MultiLineTextIsATextArea) {
  AtspiNode n = node(ATSPI_ROLE_TEXT, bit(ATSPI_STATE_MULTI_LINE));
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Role)), "text:AXTextArea");
  // A failed state read falls back to the single-line form.
  n.states.reset();
  EXPECT_EQ(show(AtspiAttributes::nodeAttribute(n, Attr::Role)), "text:AXTextField");
}

}  // namespace
