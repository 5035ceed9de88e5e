// The Linux system facts: the kernel release as a version, and the build's
// own constants.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/linux/system_facts.h"

namespace {

// Up to three numbers are read from the start and the rest stay 0. Reading stops at the first part
// without a digit: "6..1" gives 6, 0, 0, and "v6.1.0" gives only zeros. A number too large for 64
// bits becomes INT64_MAX, and the parts after it are still read.
TEST(LinuxSystemFacts, ReleaseTable) {
  struct Case {
    std::string release;
    OsVersion version;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", {6, 1, 0}},
      {"6.18.44-fc-v2633", {6, 18, 44}},
      {"5.15.0-91-generic", {5, 15, 0}},
      {"6.8.0-rc1", {6, 8, 0}},
      {"4.19.0+", {4, 19, 0}},
      {"5.15", {5, 15, 0}},
      {"6", {6, 0, 0}},
      {"6.1-rc2", {6, 1, 0}},
      {"10.2.3.4", {10, 2, 3}},
      {"6.01.002", {6, 1, 2}},
      {"6..1", {6, 0, 0}},
      {"6.1.x", {6, 1, 0}},
      {"v6.1.0", {0, 0, 0}},
      {"", {0, 0, 0}},
      {"99999999999999999999.1.2", {INT64_MAX, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    OsVersion v = LinuxSystem::parseRelease(c.release);
    EXPECT_EQ(v.major, c.version.major);
    EXPECT_EQ(v.minor, c.version.minor);
    EXPECT_EQ(v.patch, c.version.patch);
  }
}

TEST(LinuxSystemFacts, BuildConstants) {
  auto facts = makeLinuxSystemFacts();
  EXPECT_EQ(facts->bundleId(), "com.quenlor.app.computer-use");
  auto version = facts->shortVersion();
  // Fatal, because the next check dereferences the value.
  ASSERT_TRUE(version.has_value());
  // The whole string has to match: two or three numbers such as 1.2 or 1.2.3, with no suffix.
  EXPECT_TRUE(std::regex_match(*version, std::regex(R"(\d+\.\d+(\.\d+)?)"))) << *version;
  EXPECT_TRUE(facts->screenshotsSupported());
  // Any kernel this runs on has a major version.
  EXPECT_GT(facts->osVersion().major, 0);
}

}  // namespace
