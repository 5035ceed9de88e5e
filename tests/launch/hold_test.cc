// The --hold number rule: text in, seconds to sleep out.
#include "launch/hold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HoldCase {
  std::string text;
  double seconds;
};

const HoldCase holdCases[] = {
    {"0", 0},          {"-5", 0},
    {"abc", 0},        {" 2", 0},  // a leading blank is not skipped
    {"\t2", 0},        {"\n2", 0},
    {"2 ", 0},  // the whole text must be consumed
    {"2.5", 2.5},      {"1e2", 100},
    {"0x10", 16},      {"0x1p-1", 0.5},
    {"0x", 0},         {"inf", 600},
    {"INFINITY", 600}, {"-inf", 0},
    {"nan", 0},        {"-nan", 0},
    {"nan(0x1)", 0},   {"100000", 600},
    {"600", 600},      {"599.75", 599.75},
    {"1e400", 600},  // overflow reads as infinity
    {"+3", 3},         {".5", 0.5},
    {"-0", 0},         {"1,5", 0},  // the C locale's decimal point only
    {"", 0},           {std::string("2\0", 2), 0},
    {"2s", 0},
};

TEST(Hold, SecondsTable) {
  for (const auto& c : holdCases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(Hold::seconds(c.text), c.seconds);
  }
}

}  // namespace
