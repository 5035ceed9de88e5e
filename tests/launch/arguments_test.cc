// Argument lookup and the choice between probe and service mode.
#include "launch/arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launch/probe.h"

namespace {

// Builds the argv a program receives, with the closing null pointer. The pointers lead into list,
// which is gone once this returns, so the tests rely on captureArguments having copied the text.
// The loop must take each string by reference, or the pointers would lead to temporary copies.
void capture(std::vector<std::string> list) {
  std::vector<char*> argv;
  for (auto& s : list) argv.push_back(s.data());
  argv.push_back(nullptr);
  captureArguments(static_cast<int>(list.size()), argv.data());
}

// For ask and hold, nullopt means that no value was found, which is not the same as an empty
// value.
struct LookupCase {
  const char* name;
  std::vector<std::string> argv;
  std::optional<std::string> ask;
  std::optional<std::string> hold;
  bool probe;
};

// A lookup finds the first element equal to the name and takes the one after it as the value,
// whatever it looks like. Probe mode follows from "--probe" in any position or from "--ask" with a
// value. So "--ask" followed by an empty text selects it, while "--ask" at the very end does not.
const LookupCase lookupCases[] = {
    {"nothing", {"helper"}, std::nullopt, std::nullopt, false},
    {"probe flag", {"helper", "--probe"}, std::nullopt, std::nullopt, true},
    {"probe flag anywhere",
     {"helper", "--config", "/c", "--probe", "--log", "/l"},
     std::nullopt,
     std::nullopt,
     true},
    {"ask alone selects probe",
     {"helper", "--ask", "accessibility"},
     "accessibility",
     std::nullopt,
     true},
    {"ask with an unknown value still selects probe",
     {"helper", "--ask", "camera"},
     "camera",
     std::nullopt,
     true},
    {"ask with an empty value selects probe", {"helper", "--ask", ""}, "", std::nullopt, true},
    {"ask in last place does not",
     {"helper", "--config", "/c", "--ask"},
     std::nullopt,
     std::nullopt,
     false},
    {"only the first occurrence counts",
     {"helper", "--hold", "1", "--hold", "2"},
     std::nullopt,
     "1",
     false},
    {"a value equal to an option name",
     {"helper", "--ask", "--ask", "x"},
     "--ask",
     std::nullopt,
     true},
    {"a path spelt like an option is found as that option",
     {"helper", "--config", "--probe"},
     std::nullopt,
     std::nullopt,
     true},
    {"the program path takes part",
     {"--ask", "screenRecording"},
     "screenRecording",
     std::nullopt,
     true},
    {"the program path as --probe", {"--probe"}, std::nullopt, std::nullopt, true},
    {"hold needs a following element",
     {"helper", "--probe", "--hold"},
     std::nullopt,
     std::nullopt,
     true},
    {"exact equality only",
     {"helper", "--PROBE", "--probe=1", " --probe", "--ask=x"},
     std::nullopt,
     std::nullopt,
     false},
    {"empty list", {}, std::nullopt, std::nullopt, false},
};

// Each capture replaces the previous list as a whole, so the cases do not affect each other.
TEST(Arguments, LookupAndModeTable) {
  for (const auto& c : lookupCases) {
    SCOPED_TRACE(c.name);
    capture(c.argv);
    EXPECT_EQ(arguments(), c.argv);
    EXPECT_EQ(argument("--ask"), c.ask);
    EXPECT_EQ(argument("--hold"), c.hold);
    EXPECT_EQ(Probe::selected(), c.probe);
  }
}

// Being present and having a value are separate questions: "--config" at the end is found by
// hasArgument, but argument has nothing to return.
TEST(Arguments, FirstOccurrenceInLastPlaceGivesNothing) {
  capture({"helper", "--log", "a", "--config"});
  EXPECT_EQ(argument("--config"), std::nullopt);
  EXPECT_TRUE(hasArgument("--config"));
  EXPECT_EQ(argument("--log"), "a");
  // A value is any element that follows, including the program path's
  // neighbour.
  EXPECT_EQ(argument("helper"), "--log");
}

TEST(Arguments, CaptureKeepsBytesAsGiven) {
  // Arguments are not decoded or trimmed: what the system passed is matched.
  std::vector<std::string> list = {"/opt/quenlor helper", "--ask", "acc\xffss", " ", ""};
  capture(list);
  EXPECT_EQ(arguments(), list);
  // The byte 0xFF cannot occur in UTF-8, and it still comes back unchanged.
  EXPECT_EQ(argument("--ask"), "acc\xffss");
  // Blank and empty elements are ordinary names. " " is followed by the empty text, which is its
  // value; the empty text is last and so has none.
  EXPECT_EQ(argument(" "), "");
  EXPECT_EQ(argument(""), std::nullopt);
}

}  // namespace
