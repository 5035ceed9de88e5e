/*
 * Checks which running apps an agent gets to see and which pids it may address, using a fake list
 * of running apps. The fixture fills that list before each of its tests; a test then alters
 * entries and compares what Inspect::apps lists with what Inspect::runningApp refuses, as an app
 * missing from one must not be reachable through the other. The Visible tests go without the
 * fixture and ask the predicate about one hand-built app, changing a field at a time. Tests reach
 * entries by position, with pid 101 at the front, so the order in which the fixture adds them
 * matters.
 */
#include "inspect/apps.h"

#include <unistd.h>

#include "inspect_fixture.h"

namespace {

// Nothing but its role as the parent keeps this app out: with a parent of 0 the same pid is found.
constexpr std::int32_t parentPid = 500;

class AppsTest : public InspectTest {
 protected:
  // The real pid of the test process, so that this entry stands for the process doing the
  // inspecting.
  std::int32_t self = static_cast<std::int32_t>(getpid());

  // Only 101 and 106 qualify. Each of the others is left out for one reason: parent, own process,
  // accessory, prohibited, deny-listed, no bundle identifier. 104 is also active, which must not
  // lift the refusal.
  void SetUp() override {
    fake.apps.add(101, "org.example.notes", "Notes").active = true;
    fake.apps.add(parentPid, "org.example.parent", "Parent");
    fake.apps.add(self, "org.example.self", "Self");
    fake.apps.add(102, "org.example.menu", "Menu Extra", ActivationPolicy::Accessory);
    fake.apps.add(103, "org.example.daemon", "Daemon", ActivationPolicy::Prohibited);
    fake.apps.add(104, "com.apple.Terminal", "Terminal").active = true;
    fake.apps.add(105, std::nullopt, "Plain Tool");
    // A missing name and the hidden flag are both reported, not grounds for leaving an app out.
    // The reference leads into the fake's own list, so setting hidden changes the stored entry.
    auto& editor = fake.apps.add(106, "org.example.editor", std::nullopt);
    editor.hidden = true;
  }
};

// The whole JSON is compared, so an added or missing key fails as well as a wrong order.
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
  // 400 flags are 3,200 bytes. The expected cut at 300 characters is 2,400 bytes, as a flag of two
  // code points counts once.
  std::string flags;
  for (int i = 0; i < 400; ++i) flags += "\U0001F1EF\U0001F1F5";  // 8 bytes each
  fake.apps.apps[0].bundleId = "org.example." + std::string(400, 'n');
  fake.apps.apps[0].name = flags;
  auto list = read(Inspect::apps(parentPid, platform, allocator));
  ASSERT_FALSE(list.empty());
  // The prefix counts towards the limit: 12 characters of it and 288 of the n's remain, and the
  // ellipsis comes on top.
  EXPECT_EQ(list[0]["bundleId"],
            ("org.example." + std::string(400, 'n')).substr(0, 300) + "\u2026");
  EXPECT_EQ(list[0]["name"], flags.substr(0, 2400) + "\u2026");
}

TEST_F(AppsTest, NoQualifyingAppGivesAnEmptyList) {
  // Takes out 101 at the front and 106 at the back, the two that qualify. The rest stay, so the
  // empty array comes from filtering and not from an empty system.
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
  // A pid that is not in the list gives not-running even when it equals the parent's, so the never
  // answer needs an app that is really there.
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

// Starts from an app that passes, then breaks one condition at a time.
TEST(Visible, AppliesEveryTest) {
  RunningApp app;
  app.pid = 42;
  app.policy = ActivationPolicy::Regular;
  app.bundleId = "org.example.notes";
  app.name = "Notes";
  EXPECT_TRUE(Inspect::visible(app, 0));
  EXPECT_FALSE(Inspect::visible(app, 42));
  // The bundle identifier is still harmless here, so a word in the name is enough to refuse.
  app.name = "Crypto Notes";
  EXPECT_FALSE(Inspect::visible(app, 0));
  // Clearing the name first makes the app visible again, so the last refusal can only be due to
  // the empty bundle identifier.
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
  // The bundle identifier and name stay harmless throughout, so each refusal comes from identities
  // alone. One listed entry among several is enough, and case does not matter. An empty identity
  // is passed over, although an empty bundle identifier refuses.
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
  // One listed window class rules out the whole process, including its ordinary "notes" window:
  // pid 101 disappears from the list and cannot be addressed.
  fake.apps.apps.front().identities = {"notes", "com.apple.Terminal"};
  auto list = read(Inspect::apps(parentPid, platform, allocator));
  EXPECT_EQ(list, nlohmann::json::parse(R"([
    {"pid": 106, "bundleId": "org.example.editor", "name": "", "active": false, "hidden": true}
  ])"));
  EXPECT_EQ(refusal([&] { (void)Inspect::runningApp(101, parentPid, platform); }),
            "never: This app can never be used by an agent.");
}

TEST(Visible, EveryNameTheAppGoesByIsTestedForItsWords) {
  RunningApp app;
  app.pid = 42;
  app.policy = ActivationPolicy::Regular;
  app.bundleId = "com.example.notes";
  app.name = "Notes";  // what a desktop entry claiming its class said
  struct Case {
    const char* why;
    std::vector<std::string> names;
    bool visible;
  };
  // app.name stays "Notes", so the refusals come from names. An entry that merely claims the app's
  // class counts too: in doubt the app is refused.
  const Case cases[] = {
      {"harmless names", {"Pterm-ish", "Notes"}, true},
      {"its own entry's name", {"Notes", "PuTTY Terminal"}, false},
      {"an entry that only claims its class", {"Online Banking"}, false},
  };
  for (const Case& c : cases) {
    app.names = c.names;
    EXPECT_EQ(Inspect::visible(app, 0), c.visible) << c.why;
  }
}

// The device number is the same for every file made here, so an equal inode means the same file
// whatever the path. The default of one link means no other name for it exists.
FileIdentity file(std::string path, std::uint64_t inode = 0, std::uint64_t links = 1) {
  return FileIdentity{std::move(path), 2049, inode, links};
}

TEST(Visible, WhatTheProcessRunsDecidesOverWhatItIsCalled) {
  RunningApp app;
  app.pid = 42;
  app.policy = ActivationPolicy::Regular;
  app.bundleId = "foo";  // xterm -class Foo -name foo
  app.name = "Foo";
  struct Case {
    const char* why;
    std::optional<ProgramFacts> program;
    bool visible;
  };
  // No facts at all leaves the decision to the names, while facts that say the process would not
  // tell are a refusal. Each listed file is tested, so python3 passes with an ordinary script and
  // fails with terminator's.
  const Case cases[] = {
      {"a platform that does not tell", std::nullopt, true},
      {"an ordinary program", ProgramFacts{true, {file("/usr/bin/foo")}}, true},
      {"a process that would not say", ProgramFacts{false, {}}, false},
      {"xterm under any class", ProgramFacts{true, {file("/usr/bin/xterm")}}, false},
      {"a pinentry", ProgramFacts{true, {file("/usr/bin/pinentry-gtk-2")}}, false},
      {"terminator's script under python3",
       ProgramFacts{true, {file("/usr/bin/python3.11"), file("/usr/bin/terminator")}}, false},
      {"an ordinary script", ProgramFacts{true, {file("/usr/bin/python3.11"), file("/tmp/a.py")}},
       true},
  };
  for (const Case& c : cases) {
    app.program = c.program;
    EXPECT_EQ(Inspect::visible(app, 0), c.visible) << c.why;
  }
}

TEST_F(AppsTest, AProgramThatADenyListedInstalledAppStartsIsRefusedUnderAnyName) {
  // A link named "notes" to an app the table does not name, but whose
  // desktop entry the deny list refuses: its real path, or a hard link's
  // device and inode, is that entry's program.
  fake.apps.installed = std::vector<std::pair<InstalledApp, FileIdentity>>{
      {InstalledApp{"org.example.Vault", std::string("Vault Password Keeper"), std::nullopt},
       file("/opt/vault/bin/vault", 77)},
      {InstalledApp{"org.example.Editor", std::string("Editor"), std::nullopt},
       file("/usr/bin/editor", 78)},
      {InstalledApp{"org.example.Shell", std::string("Shell"), std::string("XTerm")},
       file("/opt/shell/shell", 79)}};
  // Refers to pid 101. It stays valid in the loop because only the program is assigned and the
  // list itself never grows or shrinks.
  auto& notes = fake.apps.apps.front();
  struct Case {
    const char* why;
    ProgramFacts program;
    bool listed;
  };
  // The hard link shares inode 77 with the vault but has another path, so the path alone would let
  // it through. The shell is refused for the class its entry claims, as its own name is harmless.
  const Case cases[] = {
      {"the same real path", ProgramFacts{true, {file("/opt/vault/bin/vault", 77)}}, false},
      {"a hard link", ProgramFacts{true, {file("/home/u/notes", 77, 2)}}, false},
      {"an entry claiming a deny-listed class", ProgramFacts{true, {file("/opt/shell/shell", 79)}},
       false},
      {"an allowed app's program", ProgramFacts{true, {file("/usr/bin/editor", 78)}}, true},
      {"a script that an entry starts",
       ProgramFacts{true, {file("/usr/bin/python3.11", 5), file("/opt/vault/bin/vault", 77)}},
       false},
  };
  for (const Case& c : cases) {
    notes.program = c.program;
    auto list = read(Inspect::apps(parentPid, platform, allocator));
    // Searches by pid rather than testing for an empty list, because 106 stays listed in every
    // case.
    bool listed = false;
    for (const auto& entry : list) listed = listed || entry["pid"] == 101;
    EXPECT_EQ(listed, c.listed) << c.why;
    if (!c.listed) {
      EXPECT_EQ(refusal([&] { (void)Inspect::runningApp(101, parentPid, platform); }),
                "never: This app can never be used by an agent.")
          << c.why;
    }
  }
}

TEST_F(AppsTest, InstalledProgramsAreAskedOncePerRequestAndATimeoutRefuses) {
  for (auto& app : fake.apps.apps) app.program = ProgramFacts{true, {file("/usr/bin/x", 9)}};
  (void)Inspect::apps(parentPid, platform, allocator);
  // Eight apps have a program to look up, yet the installed programs are fetched once for the
  // whole request, not once for each app.
  EXPECT_EQ(fake.apps.programsOfCalls, 1);
  EXPECT_EQ(fake.apps.locateCalls, 0);  // no hard links
  // No value stands for a lookup that ran out of time. Even 101 and 106, listed otherwise, are
  // then left out, since their programs could not be compared.
  fake.apps.installed = std::nullopt;
  EXPECT_EQ(read(Inspect::apps(parentPid, platform, allocator)), nlohmann::json::array());
}

TEST_F(AppsTest, AHardLinkToADenyListedProgramIsThatProgram) {
  // No installed entry is set up here: the listed program is found by its name on the path, and
  // its inode 300 is what gives the link away.
  fake.apps.onPath["xfce4-terminal"] = file("/usr/bin/xfce4-terminal", 300, 2);
  auto& notes = fake.apps.apps.front();
  notes.program = ProgramFacts{true, {file("/home/u/bin/notes", 300, 2)}};
  EXPECT_EQ(refusal([&] { (void)Inspect::runningApp(101, parentPid, platform); }),
            "never: This app can never be used by an agent.");
  // Two links alone are no reason to refuse: inode 301 is another file, so the app is addressable.
  notes.program = ProgramFacts{true, {file("/home/u/bin/notes", 301, 2)}};
  EXPECT_EQ(Inspect::runningApp(101, parentPid, platform).pid, 101);
}

}  // namespace
