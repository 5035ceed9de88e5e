/*
 * Checks how a snapshot of client windows becomes facts about running apps. AppFacts::list groups
 * the windows by owning pid, while AppFacts::forProcess answers for one pid, even one without
 * windows; the tests hold both to the same results. Names can also come from a CommReader, which
 * is replaced here by a fixed table so that no real process is consulted. The last tests cover the
 * raw property bytes that class names and ids are parsed from.
 */
#include "platform/linux/x11_app_facts.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The defaults describe a plain visible app window, so a test spells out only what it varies.
ClientWindow window(std::int32_t pid, WindowType type = WindowType::Normal,
                    bool overrideRedirect = false, bool viewable = true) {
  ClientWindow w;
  w.pid = pid;
  w.type = type;
  w.overrideRedirect = overrideRedirect;
  w.viewable = viewable;
  return w;
}

// The reader keeps its own copy of the map, so it stays valid after the temporary passed in is
// gone. A pid missing from the map reads as nullopt, like a process whose name can't be had.
CommReader commTable(std::map<std::int32_t, std::string> names) {
  return [names](std::int32_t pid) -> std::optional<std::string> {
    auto it = names.find(pid);
    if (it == names.end()) return std::nullopt;
    return it->second;
  };
}

// Knows no process, so a name can only come from a window's class.
const CommReader kNoComm = [](std::int32_t) { return std::optional<std::string>(); };

TEST(AppFactsTest, ListsOwnersInTheOrderOfTheirFirstWindow) {
  WindowSnapshot snapshot;
  // Pid 0 marks a window without a known owner and yields no app. The second windows of 30 and 10
  // neither add an entry nor move one, leaving 30, 10, 20.
  snapshot.windows = {window(30), window(0), window(10), window(30), window(20), window(10)};
  std::vector<RunningApp> apps = AppFacts::list(snapshot, kNoComm);
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].pid, 30);
  EXPECT_EQ(apps[1].pid, 10);
  EXPECT_EQ(apps[2].pid, 20);
}

TEST(AppFactsTest, NoWindowsGiveNoApps) {
  EXPECT_TRUE(AppFacts::list(WindowSnapshot{}, kNoComm).empty());
}

TEST(AppFactsTest, PolicyFollowsTheKindsOfWindowsOwned) {
  struct Case {
    const char* name;
    std::vector<ClientWindow> windows;
    ActivationPolicy policy;
  };
  // One ordinary window is enough for Regular, whatever else the process owns. A missing type
  // counts as ordinary, but override-redirect rules a window out even when its type is Normal.
  // Being unmapped doesn't matter here; that affects hidden instead.
  const std::vector<Case> cases = {
      {"no type", {window(7, WindowType::Unset)}, ActivationPolicy::Regular},
      {"normal", {window(7, WindowType::Normal)}, ActivationPolicy::Regular},
      {"dialog", {window(7, WindowType::Dialog)}, ActivationPolicy::Regular},
      {"other type", {window(7, WindowType::Other)}, ActivationPolicy::Accessory},
      {"override-redirect normal",
       {window(7, WindowType::Normal, true)},
       ActivationPolicy::Accessory},
      {"override-redirect without type",
       {window(7, WindowType::Unset, true)},
       ActivationPolicy::Accessory},
      {"a dock and a normal window",
       {window(7, WindowType::Other), window(7, WindowType::Normal)},
       ActivationPolicy::Regular},
      {"an unmapped normal window counts",
       {window(7, WindowType::Normal, false, false)},
       ActivationPolicy::Regular},
      {"another process's normal window does not count",
       {window(7, WindowType::Other), window(8, WindowType::Normal)},
       ActivationPolicy::Accessory},
  };
  for (const Case& c : cases) {
    WindowSnapshot snapshot;
    snapshot.windows = c.windows;
    // Pid 7 owns the first window in each case, so its app is entry 0 even where pid 8 is listed
    // too.
    EXPECT_EQ(AppFacts::list(snapshot, kNoComm).at(0).policy, c.policy) << c.name;
    EXPECT_EQ(AppFacts::forProcess(7, snapshot, kNoComm).policy, c.policy) << c.name;
  }
}

TEST(AppFactsTest, HiddenWhenNoneOfItsWindowsIsViewable) {
  WindowSnapshot snapshot;
  // Pid 2 has an unviewable normal window and a viewable one of type Other; the latter is enough
  // to keep it from being hidden, though it wouldn't make the app Regular.
  snapshot.windows = {window(1, WindowType::Normal, false, false),
                      window(2, WindowType::Normal, false, false),
                      window(2, WindowType::Other, false, true), window(3)};
  std::vector<RunningApp> apps = AppFacts::list(snapshot, kNoComm);
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_TRUE(apps[0].hidden);
  EXPECT_FALSE(apps[1].hidden);
  EXPECT_FALSE(apps[2].hidden);
}

TEST(AppFactsTest, ActiveIsTheOwnerOfTheFocusedWindow) {
  WindowSnapshot snapshot;
  snapshot.windows = {window(1), window(2)};
  snapshot.activePid = 2;
  std::vector<RunningApp> apps = AppFacts::list(snapshot, kNoComm);
  EXPECT_FALSE(apps[0].active);
  EXPECT_TRUE(apps[1].active);
  // Zero means that no owner of the focused window is known, so no app is active.
  snapshot.activePid = 0;
  for (const RunningApp& app : AppFacts::list(snapshot, kNoComm)) EXPECT_FALSE(app.active);
}

TEST(AppFactsTest, BundleIdPrefersAnyApplicationIdOverTheClassInstance) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> windows;
    std::optional<std::string> bundleId;
  };
  // Each window: (application id, WM_CLASS instance).
  const std::vector<Case> cases = {
      {"application id", {{"org.example.App", "app"}}, "org.example.App"},
      {"application id of a later window",
       {{std::nullopt, "first"}, {"org.example.Late", "late"}},
       "org.example.Late"},
      {"first class instance", {{std::nullopt, "first"}, {std::nullopt, "second"}}, "first"},
      {"nothing", {{std::nullopt, std::nullopt}}, std::nullopt},
  };
  // The windows of a case all belong to pid 4 and so merge into one app. An application id on the
  // second window therefore beats the class instance on the first.
  for (const Case& c : cases) {
    WindowSnapshot snapshot;
    for (const auto& [id, instance] : c.windows) {
      ClientWindow w = window(4);
      w.applicationId = id;
      w.classInstance = instance;
      snapshot.windows.push_back(w);
    }
    EXPECT_EQ(AppFacts::list(snapshot, kNoComm).at(0).bundleId, c.bundleId) << c.name;
  }
}

TEST(AppFactsTest, NameIsTheClassNameElseTheCommandName) {
  WindowSnapshot snapshot;
  ClientWindow classless = window(5);
  ClientWindow classed = window(5);
  classed.className = "Gedit";
  ClientWindow other = window(6);
  ClientWindow unnamed = window(9);
  // Pid 5's first window has no class, yet the class "Gedit" of its second wins over the command
  // name "gedit". Pid 6 has only a command name, and pid 9 has neither, so its name stays absent.
  snapshot.windows = {classless, classed, other, unnamed};
  std::vector<RunningApp> apps = AppFacts::list(snapshot, commTable({{5, "gedit"}, {6, "xeyes"}}));
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].name, "Gedit");
  EXPECT_EQ(apps[1].name, "xeyes");
  EXPECT_EQ(apps[2].name, std::nullopt);
}

TEST(AppFactsTest, AProcessWithoutWindowsIsProhibited) {
  WindowSnapshot snapshot;
  snapshot.windows = {window(1)};
  // Pid 77 owns no window in the snapshot, so list would leave it out; asked for directly, it
  // still gets a name from the command table.
  RunningApp app = AppFacts::forProcess(77, snapshot, commTable({{77, "daemon"}}));
  EXPECT_EQ(app.pid, 77);
  EXPECT_EQ(app.policy, ActivationPolicy::Prohibited);
  EXPECT_EQ(app.bundleId, std::nullopt);
  EXPECT_EQ(app.name, "daemon");
  EXPECT_FALSE(app.active);
}

TEST(AppFactsTest, OneProcessGetsTheSameFactsAsInTheList) {
  WindowSnapshot snapshot;
  // Type Other and not viewable, so the policy and hidden both differ from those of a plain window
  // and the comparison below means something.
  ClientWindow w = window(12, WindowType::Other, false, false);
  w.applicationId = "org.example.Tool";
  w.className = "Tool";
  snapshot.windows = {window(3), w};
  snapshot.activePid = 12;
  // Pid 3 owns the first window, which puts pid 12 at entry 1.
  RunningApp listed = AppFacts::list(snapshot, kNoComm).at(1);
  RunningApp found = AppFacts::forProcess(12, snapshot, kNoComm);
  EXPECT_EQ(found.pid, listed.pid);
  EXPECT_EQ(found.policy, ActivationPolicy::Accessory);
  EXPECT_EQ(found.policy, listed.policy);
  EXPECT_EQ(found.bundleId, listed.bundleId);
  EXPECT_EQ(found.name, listed.name);
  EXPECT_TRUE(found.active);
  EXPECT_TRUE(found.hidden);
  EXPECT_EQ(found.hidden, listed.hidden);
}

TEST(AppFactsTest, WmClassSplitsAtNulBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::optional<std::string> instance;
    std::optional<std::string> className;
  };
  // The s suffix keeps the embedded NUL bytes; a plain literal converted to std::string would end
  // at the first one. The final NUL is optional, an empty part counts as absent, and parts after
  // the second are ignored. The byte e9 alone isn't valid UTF-8, so it becomes U+FFFD, encoded as
  // ef bf bd.
  const std::vector<Case> cases = {
      {"gedit\0Gedit\0"s, "gedit", "Gedit"},
      {"gedit\0Gedit"s, "gedit", "Gedit"},
      {"gedit\0"s, "gedit", std::nullopt},
      {"gedit"s, "gedit", std::nullopt},
      {"\0Gedit\0"s, std::nullopt, "Gedit"},
      {""s, std::nullopt, std::nullopt},
      {"\0\0"s, std::nullopt, std::nullopt},
      {"a\0b\0c\0"s, "a", "b"},
      {"caf\xe9\0Caf\xe9\0"s, "caf\xef\xbf\xbd", "Caf\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    AppFacts::WmClass parsed = AppFacts::parseWmClass(c.bytes);
    EXPECT_EQ(parsed.instance, c.instance) << c.bytes;
    EXPECT_EQ(parsed.className, c.className) << c.bytes;
  }
}

TEST(AppFactsTest, PropertyTextIsRepairedAndEmptyIsAbsent) {
  EXPECT_EQ(AppFacts::text(""), std::nullopt);
  EXPECT_EQ(AppFacts::text("org.example.App"), "org.example.App");
  // The byte ff never occurs in valid UTF-8. Only that byte is replaced, and the readable text
  // after it is kept.
  EXPECT_EQ(AppFacts::text("\xff"
                           "ok"),
            "\xef\xbf\xbd"
            "ok");
}

}  // namespace
