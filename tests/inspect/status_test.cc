// Permission status and prompts, against the fake platform.
#include "inspect/status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fake_platform.h"

namespace {

// Returns a set so that comparisons do not depend on the order of the members. The record must be
// an object, as GetObject requires.
std::set<std::string> keys(const Json::Value& record) {
  std::set<std::string> names;
  for (const auto& m : record.GetObject()) names.insert(m.name.GetString());
  return names;
}

// Screen recording gets the opposite value of the other two flags, so a mix-up with either of them
// shows. Running both values also catches a field that is fixed to one answer.
TEST(Status, ExactlyFourKeysOfTheirTypes) {
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    FakePlatform fake;
    fake.accessibility.isTrusted = flag;
    fake.capture.granted = !flag;
    fake.system.screenshots = flag;
    Json::Document document;
    Platform ports = fake.platform();
    // The record takes its memory from the document's allocator, so the document has to outlive
    // it.
    Json::Value record = Inspect::status(ports, document.GetAllocator());
    ASSERT_TRUE(record.IsObject());
    EXPECT_EQ(keys(record),
              (std::set<std::string>{"accessibility", "screenRecording", "macos", "screenshots"}));
    ASSERT_TRUE(record["accessibility"].IsBool());
    ASSERT_TRUE(record["screenRecording"].IsBool());
    ASSERT_TRUE(record["screenshots"].IsBool());
    ASSERT_TRUE(record["macos"].IsString());
    EXPECT_EQ(record["accessibility"].GetBool(), flag);
    EXPECT_EQ(record["screenRecording"].GetBool(), !flag);
    EXPECT_EQ(record["screenshots"].GetBool(), flag);
  }
}

// All three components are written even when they are zero, as in "14.0.0", and two-digit parts
// stay whole, as in "10.15.7".
TEST(Status, VersionText) {
  struct Case {
    OsVersion version;
    const char* text;
  };
  const Case cases[] = {
      {{14, 5, 0}, "14.5.0"},   {{13, 6, 1}, "13.6.1"}, {{14, 0, 0}, "14.0.0"},
      {{6, 1, 0}, "6.1.0"},     {{0, 0, 0}, "0.0.0"},   {{10, 15, 7}, "10.15.7"},
      {{6, 18, 44}, "6.18.44"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakePlatform fake;
    fake.system.version = c.version;
    Json::Document document;
    Platform ports = fake.platform();
    Json::Value record = Inspect::status(ports, document.GetAllocator());
    EXPECT_STREQ(record["macos"].GetString(), c.text);
  }
}

// Reading the status must have no side effect on the user's screen, so both prompt counters stay
// at zero.
TEST(Status, NeverPrompts) {
  FakePlatform fake;
  Json::Document document;
  Platform ports = fake.platform();
  (void)Inspect::status(ports, document.GetAllocator());
  EXPECT_EQ(fake.accessibility.promptCalls, 0);
  EXPECT_EQ(fake.capture.requestCalls, 0);
}

// Grants on prompt, so a status read after the prompt differs from one read
// before it.
class GrantingAccessibility : public FakeAccessibility {
 public:
  void promptTrust() override {
    FakeAccessibility::promptTrust();
    isTrusted = true;
  }
};

// The counterpart for screen recording. Calling the base method keeps requestCalls counting.
class GrantingCapture : public FakeCapture {
 public:
  void requestAccess() override {
    FakeCapture::requestAccess();
    granted = true;
  }
};

// A name must match byte for byte, including case and trailing blanks. An unknown name is not an
// error: nothing is prompted and the status is returned all the same.
TEST(Status, RequestPromptsOnlyForTheExactNames) {
  struct Case {
    // A std::string so that one case can carry a NUL byte: the 13 letters of "accessibility" plus
    // NUL make 14 bytes. As a C string it would end at the NUL and look like the valid name.
    std::string what;
    int prompts;
    int requests;
  };
  const Case cases[] = {
      {"accessibility", 1, 0},
      {"screenRecording", 0, 1},
      {"Accessibility", 0, 0},
      {"ACCESSIBILITY", 0, 0},
      {"screenrecording", 0, 0},
      {"screen-recording", 0, 0},
      {"accessibility ", 0, 0},
      {std::string("accessibility\0", 14), 0, 0},
      {"", 0, 0},
      {"status", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("what \"" + c.what + "\"");
    FakePlatform fake;
    GrantingAccessibility accessibility;
    GrantingCapture capture;
    // Both permissions start as denied, so a true in the record can only come from the prompt.
    accessibility.isTrusted = false;
    capture.granted = false;
    // The counters are read from these same objects afterwards, so the platform has to refer to
    // them and not hold copies.
    Platform platform{fake.system, accessibility, fake.apps, capture, fake.identity};
    Json::Document document;
    Json::Value record = Inspect::request(c.what, platform, document.GetAllocator());
    EXPECT_EQ(accessibility.promptCalls, c.prompts);
    EXPECT_EQ(capture.requestCalls, c.requests);
    // The record is a status taken after the prompt.
    EXPECT_EQ(keys(record).size(), 4u);
    EXPECT_EQ(record["accessibility"].GetBool(), c.prompts == 1);
    EXPECT_EQ(record["screenRecording"].GetBool(), c.requests == 1);
  }
}

TEST(Status, VersionAtLeast) {
  struct Case {
    OsVersion version;
    bool atLeast14;
  };
  const Case cases[] = {
      {{13, 6, 1}, false}, {{13, 99, 99}, false}, {{14, 0, 0}, true},
      {{14, 0, 1}, true},  {{15, 0, 0}, true},    {{0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.version.major << "." << c.version.minor << "." << c.version.patch);
    // The major number decides first: 13.99.99 is still below 14.0.0. Equal versions count as at
    // least.
    EXPECT_EQ(Inspect::versionAtLeast(c.version, OsVersion{14, 0, 0}), c.atLeast14);
  }
  // Patch and minor decide only when the components before them are equal.
  EXPECT_FALSE(Inspect::versionAtLeast({14, 0, 0}, {14, 0, 1}));
  // Minor 1 beats minor 0 here, although the patch 0 is lower than 5.
  EXPECT_TRUE(Inspect::versionAtLeast({14, 1, 0}, {14, 0, 5}));
  EXPECT_FALSE(Inspect::versionAtLeast({14, 0, 9}, {14, 1, 0}));
}

}  // namespace
