/*
 * Checks how a connecting process is let in or refused: the text of the rule it must meet, the
 * verdict with its explanation, the repeated check later on, and the byte comparison. FakeIdentity
 * takes the place of the platform: its peer, compiles and validity fields are set before a call
 * and decide what the code under test sees, and compiled records the rule texts it was given. An
 * admission fills an Admitted, which the later check uses in place of the rule text.
 */
#include "peer/admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

const std::string h1 = "0123456789abcdef0123456789abcdef01234567";
const std::string h2 = "1111111111111111111111111111111111111111";
const std::string h3 = "fedcba9876543210fedcba9876543210fedcba98";

TEST(PeerRequirement, Texts) {
  struct Case {
    std::optional<std::string> team;
    std::vector<std::string> hashes;
    std::optional<std::string> requirement;
  };
  const std::string teamRule =
      "anchor apple generic and identifier \"com.quenlor.app\" and certificate "
      "leaf[subject.OU] = \"ABCDE12345\"";
  // A team takes precedence: with one given, the hashes have no effect on the text. Without a
  // team, one hash stands alone and several are joined with "or". With neither there is no rule at
  // all, which is not the same as an empty rule text.
  const std::vector<Case> cases = {
      {"ABCDE12345", {}, teamRule},
      {"ABCDE12345", {h1, h2, h3}, teamRule},
      {std::nullopt, {h1}, "cdhash H\"" + h1 + "\""},
      {std::nullopt,
       {h1, h2, h3},
       "cdhash H\"" + h1 + "\" or cdhash H\"" + h2 + "\" or cdhash H\"" + h3 + "\""},
      {std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Admission::peerRequirement(c.team, c.hashes), c.requirement)
        << c.team.value_or("(no team)") << " with " << c.hashes.size() << " hashes";
  }
}

TEST(PeerDescription, EmptyFields) {
  // The order of the fields in PeerFacts (pid, hash, team, identifier) is not the order in which
  // they are printed. Only an empty team is shown as "-"; an empty identifier or hash leaves
  // nothing after its equals sign.
  EXPECT_EQ(Admission::describe({123, h1, "TEAM", "com.quenlor.app"}),
            "pid=123 identifier=com.quenlor.app team=TEAM cdhash=" + h1);
  EXPECT_EQ(Admission::describe({77, h1, "", "client"}),
            "pid=77 identifier=client team=- cdhash=" + h1);
  EXPECT_EQ(Admission::describe({}), "pid=0 identifier= team=- cdhash=");
}

TEST(PeerAllowed, Verdicts) {
  const PeerFacts peer{4321, h1, "", "quenlor-client"};
  const std::string description = "pid=4321 identifier=quenlor-client team=- cdhash=" + h1;
  const std::optional<std::string> rule = "cdhash H\"" + h1 + "\"";
  struct Case {
    const char* name;
    std::optional<PeerFacts> facts;
    std::optional<std::string> requirement;
    bool compiles;
    std::int64_t validity;
    Admission::Verdict expected;
  };
  // Apart from the last row, each row spoils one condition and leaves the others good, so the
  // detail shows which check refused. The missing rule is refused although compiles is true and
  // validity is 0. The status 7 shows that any value but 0 refuses, not just negative ones.
  const std::vector<Case> cases = {
      {"no code object", std::nullopt, rule, true, 0, {false, "no code object for the peer"}},
      {"no rule",
       peer,
       std::nullopt,
       true,
       0,
       {false, "no peer rule in this launch; refused " + description}},
      {"bad requirement", peer, rule, false, 0, {false, "bad requirement"}},
      {"check fails", peer, rule, true, -67050, {false, "refused " + description + " (-67050)"}},
      {"positive status", peer, rule, true, 7, {false, "refused " + description + " (7)"}},
      {"allowed", peer, rule, true, 0, {true, description}},
  };
  for (const auto& c : cases) {
    // A new fake for each row, so that nothing set or recorded for one row reaches the next.
    FakeIdentity identity;
    identity.peer = c.facts;
    identity.compiles = c.compiles;
    identity.validity = c.validity;
    Admission::Verdict verdict = Admission::peerAllowed(5, c.requirement, identity);
    EXPECT_EQ(verdict.allowed, c.expected.allowed) << c.name;
    EXPECT_EQ(verdict.detail, c.expected.detail) << c.name;
  }
}

// The rule names h2 while the peer has h1, so a rule built from the peer's own facts instead of
// the argument would show up in the recorded text.
TEST(PeerAllowed, CompilesTheRequirementItWasGiven) {
  FakeIdentity identity;
  identity.peer = PeerFacts{1, h1, "", "x"};
  (void)Admission::peerAllowed(5, "cdhash H\"" + h2 + "\"", identity);
  EXPECT_EQ(identity.compiled, (std::vector<std::string>{"cdhash H\"" + h2 + "\""}));
}

TEST(PeerAllowed, AnAdmittedPeerIsCheckedAgainWithTheSameCodeObject) {
  FakeIdentity identity;
  identity.peer = PeerFacts{4321, h1, "", "quenlor-client"};
  const std::string rule = "cdhash H\"" + h1 + "\"";
  Admission::Admitted admitted;
  ASSERT_TRUE(Admission::peerAllowed(5, rule, identity, &admitted).allowed);
  ASSERT_NE(admitted.code, nullptr);
  ASSERT_NE(admitted.requirement, nullptr);
  // The cast holds because the requirement was compiled by the fake.
  EXPECT_EQ(static_cast<const FakeRequirement&>(*admitted.requirement).text, rule);

  // No rule text is passed here: the requirement and the code object both come from admitted.
  Admission::Verdict again = Admission::stillAllowed(admitted, 5, identity);
  EXPECT_TRUE(again.allowed);
  EXPECT_EQ(again.detail, "pid=4321 identifier=quenlor-client team=- cdhash=" + h1);

  // The same process no longer meets the rule (it runs another program now).
  identity.validity = -67065;
  again = Admission::stillAllowed(admitted, 5, identity);
  EXPECT_FALSE(again.allowed);
  EXPECT_EQ(again.detail,
            "refused pid=4321 identifier=quenlor-client team=- cdhash=" + h1 + " (-67065)");
  // Nothing was compiled again: the requirement is the one met at accept.
  EXPECT_EQ(identity.compiled.size(), 1u);

  // A refusal keeps nothing, and nothing kept admits nobody.
  identity.validity = -67050;
  // A separate, still empty Admitted, so that the null code below cannot be confused with what the
  // first admission left behind.
  Admission::Admitted none;
  EXPECT_FALSE(Admission::peerAllowed(5, rule, identity, &none).allowed);
  EXPECT_EQ(none.code, nullptr);
  EXPECT_FALSE(Admission::stillAllowed(none, 5, identity).allowed);
}

TEST(SameBytes, Table) {
  std::string a(32, '\x5a');
  std::string lastDiffers = a;
  // 0x5a and 0x5b differ in their lowest bit only, and only in the last of 32 bytes, so a
  // comparison that stops early or skips the end would be caught.
  lastDiffers.back() = '\x5b';
  std::string firstDiffers = a;
  firstDiffers.front() = '\0';
  struct Case {
    std::string x, y;
    bool same;
  };
  // Length counts as well as content: 31 or 33 bytes never equal 32, even when the shared part
  // agrees. The texts with zero bytes are built with an explicit length, because the constructor
  // from a plain literal would stop at the first zero and make both of them empty.
  const std::vector<Case> cases = {
      {a, a, true},
      {a, lastDiffers, false},
      {a, firstDiffers, false},
      {a.substr(0, 31), a, false},
      {a, a + "x", false},
      {"", "", true},
      {"", a, false},
      {std::string("\0\0", 2), std::string("\0\0", 2), true},
      {std::string("\0\x01", 2), std::string("\0\0", 2), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Admission::sameBytes(c.x, c.y), c.same) << c.x.size() << " vs " << c.y.size();
  }
}

}  // namespace
