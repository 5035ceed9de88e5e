// How toolkits' differences change the attributes: GTK 4 against the others.
#include "platform/atspi/toolkit.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include "platform/atspi/node.h"

namespace {

constexpr std::uint64_t bit(int state) { return std::uint64_t{1} << state; }

// Both are built before main runs, so quirks() must not depend on objects that another source file
// initialises at run time.
const AtspiQuirks gtk4 = AtspiToolkit::quirks("GTK", "4.8.3");
const AtspiQuirks gtk3 = AtspiToolkit::quirks("GTK", "3.24.37");

// Unlike a bare node, this one always gets its toolkit's quirks, since nearly every rule tested
// below depends on them.
AtspiNode node(AtspiRole role, std::uint64_t states, std::uint32_t interfaces,
               const AtspiQuirks& quirks) {
  AtspiNode n;
  n.role = role;
  n.states = states;
  n.interfaces = interfaces;
  n.quirks = quirks;
  return n;
}

bool absent(const AttrValue& value) { return std::holds_alternative<std::monostate>(value); }

// Name and major version decide together. "44" starts with the right digit but is another major
// version, and "four" is no number, so neither may count as GTK 4.
TEST(AtspiToolkitTest, OnlyGtk4HasQuirks) {
  EXPECT_TRUE(gtk4.enabledFromSensitive && gtk4.showingOnlyOnWindows &&
              gtk4.windowRelativeExtents && gtk4.probeHiddenText);
  EXPECT_TRUE(AtspiToolkit::quirks("GTK", "4.14.2").probeHiddenText);
  for (auto [name, version] :
       {std::pair{"GTK", "3.24.37"}, std::pair{"Qt", "5.15.8"}, std::pair{"Qt", "6.4.2"},
        std::pair{"Gecko", "115.0"}, std::pair{"Chromium", "120"}, std::pair{"", ""},
        std::pair{"GTK", "four"}, std::pair{"GTK", "44"}}) {
    AtspiQuirks q = AtspiToolkit::quirks(name, version);
    // One flag set by mistake is enough to fail here, while the check on GTK 4.8.3 above needs all
    // four.
    EXPECT_FALSE(q.enabledFromSensitive || q.showingOnlyOnWindows || q.windowRelativeExtents ||
                 q.probeHiddenText)
        << name << " " << version;
  }
}

// With GTK 4's quirks SENSITIVE decides, with the others ENABLED does. The first and last rows
// both have SENSITIVE without ENABLED, yet the first is enabled and the last is not, because the
// quirks differ.
TEST(AtspiToolkitTest, EnabledComesFromTheStateTheToolkitSets) {
  struct Case {
    const char* label;
    AtspiQuirks quirks;
    std::uint64_t states;
    bool enabled;
  };
  const Case cases[] = {
      // GTK 4.8 sets SENSITIVE alone on enabled elements, nothing on disabled ones.
      {"GTK 4 enabled", gtk4, bit(ATSPI_STATE_SENSITIVE) | bit(ATSPI_STATE_VISIBLE), true},
      {"GTK 4 disabled", gtk4, bit(ATSPI_STATE_VISIBLE), false},
      // GTK 3 and Qt set both on enabled elements.
      {"GTK 3 enabled", gtk3, bit(ATSPI_STATE_SENSITIVE) | bit(ATSPI_STATE_ENABLED), true},
      {"GTK 3 disabled", gtk3, bit(ATSPI_STATE_VISIBLE), false},
      {"others: SENSITIVE alone is no ENABLED", gtk3, bit(ATSPI_STATE_SENSITIVE), false},
  };
  for (const Case& c : cases) {
    AtspiNode n = node(ATSPI_ROLE_PUSH_BUTTON, c.states, 0, c.quirks);
    // std::get<bool> throws on an absent value, so known states must give a definite true or
    // false.
    EXPECT_EQ(std::get<bool>(AtspiAttributes::nodeAttribute(n, Attr::Enabled)), c.enabled)
        << c.label;
  }
}

// The field passes through three stages, told by its concealed member: unset before the probe,
// true when the display hides the text, false when it shows it plain. Just the last stage lets the
// text be read or given out, so the probe has to come before the text read.
TEST(AtspiToolkitTest, Gtk4SingleLineFieldsAreProbedAndRedactedUntilShownPlain) {
  AtspiNode field = node(ATSPI_ROLE_TEXT, bit(ATSPI_STATE_EDITABLE), AtspiInterface::text, gtk4);
  // Before the probe: nothing of the text is wanted, and it counts as secure.
  EXPECT_TRUE(AtspiAttributes::needsConcealProbe(field));
  EXPECT_FALSE(AtspiAttributes::needsText(field));
  EXPECT_EQ(std::get<std::string>(AtspiAttributes::nodeAttribute(field, Attr::Subrole)),
            "AXSecureTextField");
  // A text that is already in the node must be held back as well, not merely left unread.
  field.text = "secret";
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(field, Attr::Value)));

  // Once the answer is known no second probe is wanted, and a hidden field keeps its plain role.
  field.concealed = true;
  EXPECT_FALSE(AtspiAttributes::needsConcealProbe(field));
  EXPECT_FALSE(AtspiAttributes::needsText(field));
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(field, Attr::Value)));
  EXPECT_EQ(std::get<std::string>(AtspiAttributes::nodeAttribute(field, Attr::Role)),
            "AXTextField");

  // The text set earlier now comes out, which shows that the attribute was withheld and the node
  // itself left unchanged. The secure subrole goes away at the same time.
  field.concealed = false;
  EXPECT_TRUE(AtspiAttributes::needsText(field));
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(field, Attr::Subrole)));
  EXPECT_EQ(std::get<std::string>(AtspiAttributes::nodeAttribute(field, Attr::Value)), "secret");

  // Not probed: multi-line text, labels, and every field of other toolkits.
  AtspiNode area = node(ATSPI_ROLE_TEXT, bit(ATSPI_STATE_MULTI_LINE), AtspiInterface::text, gtk4);
  AtspiNode label = node(ATSPI_ROLE_LABEL, 0, AtspiInterface::text, gtk4);
  AtspiNode gtk3Field = node(ATSPI_ROLE_TEXT, 0, AtspiInterface::text, gtk3);
  // These can be read at once: without a need for the probe, concealed may stay unset and the text
  // is still wanted.
  for (const AtspiNode* n : {&area, &label, &gtk3Field}) {
    EXPECT_FALSE(AtspiAttributes::needsConcealProbe(*n));
    EXPECT_TRUE(AtspiAttributes::needsText(*n));
  }
}

// A display counts as plain only if it was read, has as many characters as the field holds and
// isn't one character repeated. "abc" for six characters is hidden, as is an empty display for
// six, but an empty display for none is just an empty field. "Größe" matches a count of 5 although
// it takes seven bytes, so characters are counted here too.
TEST(AtspiToolkitTest, TellsHiddenTextFromWhatIsDisplayed) {
  struct Case {
    const char* label;
    // No value means that the displayed line could not be read, which counts as hidden.
    std::optional<std::string> displayed;
    std::int32_t count;
    bool concealed;
  };
  const Case cases[] = {
      {"bullets", "\u25CF\u25CF\u25CF\u25CF", 4, true},
      {"asterisks", "****", 4, true},
      {"no invisible character", "", 6, true},
      {"displayed line unreadable", std::nullopt, 6, true},
      {"fewer characters shown", "abc", 6, true},
      {"more characters shown", "abcdefg", 6, true},
      {"one character repeated errs on hidden", "aaa", 3, true},
      {"plain text", "plain text", 10, false},
      {"plain non-ASCII text", "Gr\u00F6\u00DFe", 5, false},
      {"empty field", "", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AtspiAttributes::concealedDisplay(c.displayed, c.count), c.concealed) << c.label;
  }
}

// GTK 4 gives extents relative to the window, so the window's origin has to be added before they
// mean a place on screen.
TEST(AtspiToolkitTest, Gtk4ExtentsArePlacedByTheWindowOrigin) {
  AtspiNode label = node(ATSPI_ROLE_LABEL, 0, AtspiInterface::component, gtk4);
  label.extents = AtspiExtents{10, 20, 100, 16};
  // Without the window's place, no position at all; the size stands.
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(label, Attr::Position)));
  // The size doesn't depend on the origin, so it is given even while the position is unknown.
  EXPECT_EQ(std::get<GeometryValue>(AtspiAttributes::nodeAttribute(label, Attr::Size)).first, 100);
  label.origin = std::make_pair(777, 304);
  auto position = std::get<GeometryValue>(AtspiAttributes::nodeAttribute(label, Attr::Position));
  // 777 + 10 is 787 across, and 304 + 20 is 324 down.
  EXPECT_EQ(position.first, 787);
  EXPECT_EQ(position.second, 324);
  // Other toolkits give screen coordinates already.
  label.quirks = gtk3;
  position = std::get<GeometryValue>(AtspiAttributes::nodeAttribute(label, Attr::Position));
  EXPECT_EQ(position.first, 10);
  EXPECT_EQ(position.second, 20);
}

// childState picks the state a child must have to be counted, judging by the quirks and the states
// passed in. SHOWING is the usual choice, also when the states are unknown; VISIBLE takes over
// where SHOWING would leave out children that belong there.
TEST(AtspiToolkitTest, ChildrenCountWhenAPersonCouldSeeThem) {
  std::uint64_t shown = bit(ATSPI_STATE_SHOWING) | bit(ATSPI_STATE_VISIBLE);
  EXPECT_EQ(AtspiAttributes::childState(gtk3, shown), ATSPI_STATE_SHOWING);
  EXPECT_EQ(AtspiAttributes::childState(gtk3, std::nullopt), ATSPI_STATE_SHOWING);
  // A minimised window's children are not on screen; visible ones count.
  EXPECT_EQ(AtspiAttributes::childState(gtk3, shown | bit(ATSPI_STATE_ICONIFIED)),
            ATSPI_STATE_VISIBLE);
  // Without SHOWING in the states passed in, the children are asked for VISIBLE alone.
  EXPECT_EQ(AtspiAttributes::childState(gtk3, bit(ATSPI_STATE_VISIBLE)), ATSPI_STATE_VISIBLE);
  // GTK 4 marks only windows SHOWING.
  EXPECT_EQ(AtspiAttributes::childState(gtk4, shown), ATSPI_STATE_VISIBLE);
}

// U+FFFC marks the place of an embedded object within a text. It is cut out wherever it occurs and
// nothing is put in its place, so the space in "Page title" is the one that was already there.
TEST(AtspiToolkitTest, ObjectReplacementCharactersAreNoText) {
  const std::string object = "\uFFFC";
  AtspiNode text = node(ATSPI_ROLE_TEXT, bit(ATSPI_STATE_MULTI_LINE), AtspiInterface::text, gtk3);
  text.name = object + "Page" + object + " title" + object;
  text.text = "Before" + object + "after";
  EXPECT_EQ(std::get<std::string>(AtspiAttributes::nodeAttribute(text, Attr::Title)), "Page title");
  EXPECT_EQ(std::get<std::string>(AtspiAttributes::nodeAttribute(text, Attr::Value)),
            "Beforeafter");
  // A text of nothing but objects gives no value, whereas a name of nothing but objects still
  // gives an empty title.
  text.text = object + object;
  EXPECT_TRUE(absent(AtspiAttributes::nodeAttribute(text, Attr::Value)));
  text.name = object;
  EXPECT_EQ(std::get<std::string>(AtspiAttributes::nodeAttribute(text, Attr::Title)), "");
  // Other characters of the specials block stay.
  EXPECT_EQ(AtspiAttributes::withoutObjects("a\uFFFDb\uFFFC"), "a\uFFFDb");
}

}  // namespace
