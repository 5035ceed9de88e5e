#include "inspect/apps.h"

#include <unistd.h>

#include "inspect_fixture.h"

namespace {

constexpr std::int32_t parentPid = 500;

class AppsTest : public InspectTest {
 protected:
  std::int32_t self = static_cast<std::int32_t>(getpid());

  void SetUp() override {
    fake.apps.add(101, "org.example.notes", "Notes").active = true;
    fake.apps.add(parentPid, "org.example.parent", "Parent");
    fake.apps.add(self, "org.example.self", "Self");
    fake.apps.add(102, "org.example.menu", "Menu Extra", ActivationPolicy::Accessory);
    fake.apps.add(103, "org.example.daemon", "Daemon", ActivationPolicy::Prohibited);
    fake.apps.add(104, "com.apple.Terminal", "Terminal").active = true;
    fake.apps.add(105, std::nullopt, "Plain Tool");
    auto& editor = fake.apps.add(106, "org.example.editor", std::nullopt);
    editor.hidden = true;
  }
};

TEST_F(AppsTest, ListsOnlyVisibleAppsInSystemOrder) {
  auto list = read(Inspect::apps(parentPid, platform, allocator));
  EXPECT_EQ(list, nlohmann::json::parse(R"([
    {"pid": 101, "bundleId": "org.example.notes", "name": "Notes", "active": true, "hidden": false},
    {"pid": 106, "bundleId": "org.example.editor", "name": "", "active": false, "hidden": true}
  ])"));
}

// An app's name and id come from its own windows and files: both are
// clipped as titles are, by characters and by bytes.
TEST_F(AppsTest, NamesAndIdsAreClipped) {
  std::string flags;
  for (int i = 0; i < 400; ++i) flags += "\U0001F1EF\U0001F1F5";  // 8 bytes each
  fake.apps.apps[0].bundleId = "org.example." + std::string(400, 'n');
  fake.apps.apps[0].name = flags;
  auto list = read(Inspect::apps(parentPid, platform, allocator));
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]["bundleId"],
            ("org.example." + std::string(400, 'n')).substr(0, 300) + "\u2026");
  EXPECT_EQ(list[0]["name"], flags.substr(0, 2400) + "\u2026");
}

TEST_F(AppsTest, NoQualifyingAppGivesAnEmptyList) {
  fake.apps.apps.erase(fake.apps.apps.begin());
  fake.apps.apps.pop_back();
  auto list = read(Inspect::apps(parentPid, platform, allocator));
  EXPECT_EQ(list, nlohmann::json::array());
}

TEST_F(AppsTest, RunningAppRefusesWhatTheListHides) {
  const std::string never = "never: This app can never be used by an agent.";
  const std::string notRunning = "not-running: No app is running with that pid.";
  struct Case {
    std::int32_t pid;
    std::int32_t parent;
    std::string expected;
  };
  const Case cases[] = {
      {parentPid, parentPid, never},  // the parent application
      {self, parentPid, never},       // this process
      {102, parentPid, never},        // accessory
      {103, parentPid, never},        // prohibited
      {104, parentPid, never},        // deny-listed, even while active
      {105, parentPid, never},        // no bundle identifier
      {999, parentPid, notRunning},
      {999, 999, notRunning},  // the parent's pid after the parent has ended
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { (void)Inspect::runningApp(c.pid, c.parent, platform); }), c.expected)
        << c.pid;
  }
  EXPECT_EQ(Inspect::runningApp(101, parentPid, platform).name, "Notes");
  // Without a parent, pid 500 is an ordinary app.
  EXPECT_EQ(Inspect::runningApp(parentPid, 0, platform).pid, parentPid);
}

TEST(Visible, AppliesEveryTest) {
  RunningApp app;
  app.pid = 42;
  app.policy = ActivationPolicy::Regular;
  app.bundleId = "org.example.notes";
  app.name = "Notes";
  EXPECT_TRUE(Inspect::visible(app, 0));
  EXPECT_FALSE(Inspect::visible(app, 42));
  app.name = "Crypto Notes";
  EXPECT_FALSE(Inspect::visible(app, 0));
  app.name = std::nullopt;
  EXPECT_TRUE(Inspect::visible(app, 0));
  app.bundleId = "";
  EXPECT_FALSE(Inspect::visible(app, 0));
}

TEST(Visible, AnyIdentityOfTheAppOnTheListRefusesIt) {
  RunningApp app;
  app.pid = 42;
  app.policy = ActivationPolicy::Regular;
  app.bundleId = "org.example.viewer";
  app.name = "Viewer";
  struct Case {
    const char* why;
    std::vector<std::string> identities;
    bool visible;
  };
  const Case cases[] = {
      {"no other identities", {}, true},
      {"harmless window classes", {"viewer", "Viewer", "org.example.viewer"}, true},
      {"a second window that calls itself a terminal", {"viewer", "com.apple.Terminal"}, false},
      {"listed in another case", {"COM.APPLE.TERMINAL"}, false},
      {"an empty identity does not refuse", {""}, true},
  };
  for (const Case& c : cases) {
    app.identities = c.identities;
    EXPECT_EQ(Inspect::visible(app, 0), c.visible) << c.why;
  }
}

TEST_F(AppsTest, AnAppWithADenyListedWindowIsNeitherListedNorAddressable) {
  fake.apps.apps.front().identities = {"notes", "com.apple.Terminal"};
  auto list = read(Inspect::apps(parentPid, platform, allocator));
  EXPECT_EQ(list, nlohmann::json::parse(R"([
    {"pid": 106, "bundleId": "org.example.editor", "name": "", "active": false, "hidden": true}
  ])"));
  EXPECT_EQ(refusal([&] { (void)Inspect::runningApp(101, parentPid, platform); }),
            "never: This app can never be used by an agent.");
}

}  // namespace
