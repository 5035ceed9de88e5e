/*
 * Checks how AppFacts turns a snapshot of X11 client windows into facts about the processes that
 * own them: policy, names, identities, and whether an app is hidden or active. Small builders make
 * windows with only the fields a case needs. Process names and desktop entries come in as
 * functions, so the tests supply tables instead of reading the system. Several tests ask both list
 * and forProcess, since the two have to agree on the same snapshot. The remaining tests cover the
 * helpers that parse property bytes and window positions.
 */
#include "platform/x11/app_facts.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The defaults describe an ordinary app window, so a test names only what departs from that; with
// a pid alone, its process is a regular app that is showing.
ClientWindow window(std::int32_t pid, WindowType type = WindowType::Normal,
                    bool overrideRedirect = false, bool viewable = true) {
  ClientWindow w;
  w.pid = pid;
  w.type = type;
  w.overrideRedirect = overrideRedirect;
  w.viewable = viewable;
  return w;
}

CommReader commTable(std::map<std::int32_t, std::string> names) {
  // The table is captured by copy, so the reader stays usable after the argument is gone. A pid
  // that is not in it gives nullopt, not an empty name.
  return [names](std::int32_t pid) -> std::optional<std::string> {
    auto it = names.find(pid);
    if (it == names.end()) return std::nullopt;
    return it->second;
  };
}

// Knows no process, so a name that appears in a test using it must have come from the windows or
// the desktop entries.
const CommReader kNoComm = [](std::int32_t) { return std::optional<std::string>(); };

TEST(AppFactsTest, ListsOwnersInTheOrderOfTheirFirstWindow) {
  WindowSnapshot snapshot;
  // A window with pid 0 has no known owner and yields no app. Repeated pids are merged at their
  // first place, so 30, 0, 10, 30, 20, 10 becomes 30, 10, 20.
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

ClientWindow offScreen(std::int32_t pid) {
  // A window of unset type would normally make its owner a regular app, so only the off-screen
  // flag can keep this one from counting.
  ClientWindow w = window(pid, WindowType::Unset);
  w.offScreen = true;
  return w;
}

TEST(AppFactsTest, PolicyFollowsTheKindsOfWindowsOwned) {
  struct Case {
    const char* name;
    std::vector<ClientWindow> windows;
    ActivationPolicy policy;
  };
  // One window of a regular kind is enough whatever else the process owns, and it need not be
  // mapped. Override-redirect windows do not count as such even when their type is normal.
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
      // Desktop chrome is no app's window: a panel with its docks and a
      // window parked off screen is not an app for them.
      {"docks and an off-screen window",
       {window(7, WindowType::Chrome), window(7, WindowType::Chrome), offScreen(7)},
       ActivationPolicy::Accessory},
      {"chrome beside a dialog: the dialog makes it an app",
       {window(7, WindowType::Chrome), offScreen(7), window(7, WindowType::Dialog)},
       ActivationPolicy::Regular},
  };
  for (const Case& c : cases) {
    WindowSnapshot snapshot;
    snapshot.windows = c.windows;
    // The first window of each row belongs to process 7, so the app at index 0 is the one under
    // test. Using at makes an empty list throw instead of reading past the end.
    EXPECT_EQ(AppFacts::list(snapshot, kNoComm).at(0).policy, c.policy) << c.name;
    EXPECT_EQ(AppFacts::forProcess(7, snapshot, kNoComm).policy, c.policy) << c.name;
  }
}

TEST(AppFactsTest, HiddenWhenNoneOfItsWindowsIsViewable) {
  WindowSnapshot snapshot;
  // Process 1 has only an unviewable window and is hidden. Process 2 has one too, but its second
  // window is viewable, and that is enough even though its type is Other.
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
  // With no active process, no app may be reported as active.
  snapshot.activePid = 0;
  for (const RunningApp& app : AppFacts::list(snapshot, kNoComm)) EXPECT_FALSE(app.active);
}

ClientWindow classed(std::int32_t pid, std::optional<std::string> applicationId,
                     std::optional<std::string> instance, std::optional<std::string> className) {
  ClientWindow w = window(pid);
  w.applicationId = std::move(applicationId);
  w.classInstance = std::move(instance);
  w.className = std::move(className);
  return w;
}

// Desktop entries by WM_CLASS class, as the real index would find them.
DesktopLookup desktopTable(std::map<std::string, DesktopMatch> byClass) {
  return [byClass](const ClientWindow& w) -> std::vector<DesktopMatch> {
    // The class has to be tested first, because the lookup below dereferences it. A window without
    // one matches no entry.
    if (!w.className) return {};
    auto it = byClass.find(*w.className);
    if (it == byClass.end()) return {};
    return {it->second};
  };
}

TEST(AppFactsTest, BundleIdIsTheAppIdElseTheDesktopEntryElseTheClass) {
  const DesktopLookup desktop = desktopTable({
      {"Firefox-esr", {"firefox-esr", "Firefox ESR"}},
      {"Unnamed", {"unnamed-tool", std::nullopt}},
      {"Pathy", {"some/where", "Pathy"}},
  });
  struct Case {
    const char* why;
    std::vector<ClientWindow> windows;
    std::optional<std::string> bundleId;
    std::optional<std::string> name;
  };
  // The id is an application id from any of the windows, else the desktop entry's id, else the
  // class in lower case; a candidate holding a slash is passed over for the next. The name follows
  // its own order, the entry's name and then the first class, and may hold a path. So the two
  // Chromium windows give the id "chromium" from the second and the name "Chromium
  // (/home/u/.config/x)" from the first. An instance alone gives neither.
  const std::vector<Case> cases = {
      {"application id, name from its class",
       {classed(4, "org.example.App", "app", "App")},
       "org.example.App",
       "App"},
      {"application id of a later window",
       {classed(4, std::nullopt, "first", "First"), classed(4, "org.example.Late", "l", "L")},
       "org.example.Late",
       "First"},
      {"desktop entry by class: its id and name",
       {classed(4, std::nullopt, "Navigator", "Firefox-esr")},
       "firefox-esr",
       "Firefox ESR"},
      {"an application id still takes the entry's name",
       {classed(4, "org.mozilla.firefox", "Navigator", "Firefox-esr")},
       "org.mozilla.firefox",
       "Firefox ESR"},
      {"an entry without a name leaves the class",
       {classed(4, std::nullopt, "u", "Unnamed")},
       "unnamed-tool",
       "Unnamed"},
      {"the class lower-cased",
       {classed(4, std::nullopt, "soffice", "Soffice")},
       "soffice",
       "Soffice"},
      {"never a path: a profile path in the class",
       {classed(4, std::nullopt, "chromium", "Chromium (/home/u/.config/x)"),
        classed(4, std::nullopt, "chromium", "Chromium")},
       "chromium",
       "Chromium (/home/u/.config/x)"},
      {"never a path: an application id holding one",
       {classed(4, "/tmp/evil", "tool", "Tool")},
       "tool",
       "Tool"},
      {"never a path: a desktop id holding one (no such file can exist)",
       {classed(4, std::nullopt, "p", "Pathy")},
       "pathy",
       "Pathy"},
      {"only an instance",
       {classed(4, std::nullopt, "first", std::nullopt)},
       std::nullopt,
       std::nullopt},
      {"nothing",
       {classed(4, std::nullopt, std::nullopt, std::nullopt)},
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    WindowSnapshot snapshot;
    snapshot.windows = c.windows;
    RunningApp app = AppFacts::list(snapshot, kNoComm, desktop).at(0);
    EXPECT_EQ(app.bundleId, c.bundleId) << c.why;
    EXPECT_EQ(app.name, c.name) << c.why;
    // The lookup for a single process has to choose the same id and name as the list, so each row
    // checks both.
    RunningApp found = AppFacts::forProcess(4, snapshot, kNoComm, desktop);
    EXPECT_EQ(found.bundleId, c.bundleId) << c.why;
    EXPECT_EQ(found.name, c.name) << c.why;
  }
}

TEST(AppFactsTest, IdentitiesAreEveryNameOfEveryWindow) {
  WindowSnapshot snapshot;
  // Names are collected over all windows of process 4 in window order, and the repeated last
  // window adds nothing. Comparison respects case, so "viewer" and "Viewer" both stay. The window
  // of process 5 lies between them to show that its names are left out.
  snapshot.windows = {classed(4, "org.example.Viewer", "viewer", "Viewer"),
                      classed(5, std::nullopt, "other", "Other"),
                      classed(4, std::nullopt, "Navigator", "Firefox-esr"),
                      classed(4, "org.example.Viewer", "viewer", "Viewer")};
  const DesktopLookup desktop = desktopTable({{"Firefox-esr", {"firefox-esr", "Firefox"}}});
  RunningApp app = AppFacts::list(snapshot, kNoComm, desktop).at(0);
  EXPECT_EQ(app.identities, (std::vector<std::string>{"org.example.Viewer", "viewer", "Viewer",
                                                      "Navigator", "Firefox-esr", "firefox-esr"}));
  EXPECT_EQ(AppFacts::forProcess(4, snapshot, kNoComm, desktop).identities, app.identities);
  // A process that owns no window has no identities, even with a desktop lookup at hand.
  EXPECT_TRUE(AppFacts::forProcess(77, snapshot, kNoComm, desktop).identities.empty());
}

TEST(AppFactsTest, AMinimisedWindowIsNotShowing) {
  WindowSnapshot snapshot;
  // The window stays viewable, so the iconic flag alone has to make its app hidden.
  ClientWindow mappedButHidden = window(1);
  mappedButHidden.iconic = true;  // _NET_WM_STATE_HIDDEN on a still-mapped window
  snapshot.windows = {mappedButHidden, window(2)};
  std::vector<RunningApp> apps = AppFacts::list(snapshot, kNoComm);
  EXPECT_TRUE(apps.at(0).hidden);
  EXPECT_FALSE(apps.at(1).hidden);
}

TEST(AppFactsTest, AProcessWithoutWindowsIsProhibited) {
  WindowSnapshot snapshot;
  snapshot.windows = {window(1)};
  // The process name from the reader fills only the name; it is not turned into a bundle id.
  RunningApp app = AppFacts::forProcess(77, snapshot, commTable({{77, "daemon"}}));
  EXPECT_EQ(app.pid, 77);
  EXPECT_EQ(app.policy, ActivationPolicy::Prohibited);
  EXPECT_EQ(app.bundleId, std::nullopt);
  EXPECT_EQ(app.name, "daemon");
  EXPECT_FALSE(app.active);
}

TEST(AppFactsTest, OneProcessGetsTheSameFactsAsInTheList) {
  WindowSnapshot snapshot;
  // The window is neither normal nor viewable and its process is the active one, so these facts
  // differ from an ordinary app's and a lookup that fell back to defaults would show.
  ClientWindow w = window(12, WindowType::Other, false, false);
  w.applicationId = "org.example.Tool";
  w.className = "Tool";
  snapshot.windows = {window(3), w};
  snapshot.activePid = 12;
  // Process 3 owns the first window, so process 12 is at index 1.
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
    // A std::string built from an s literal keeps its embedded NUL bytes; a plain C string would
    // end at the first one and lose the class.
    std::string bytes;
    std::optional<std::string> instance;
    std::optional<std::string> className;
  };
  // The first part is the instance and the second the class; an empty part counts as absent, a
  // missing final NUL is accepted and parts after the second are ignored. The byte 0xe9 is not
  // valid UTF-8 where it stands, so it becomes the three bytes of U+FFFD.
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
  // The byte 0xff cannot occur in UTF-8. It is replaced by U+FFFD, and the readable text after it
  // is kept.
  EXPECT_EQ(AppFacts::text("\xff"
                           "ok"),
            "\xef\xbf\xbd"
            "ok");
}

TEST(AppFactsTest, OffScreenIsNotOnePixelOnTheRoot) {
  struct Case {
    long x, y, w, h;
    bool off;
  };
  // The root is 1920 by 1080, with its last column at x 1919. A window at -10 with width 10 ends
  // just before column 0 and is off, while one of 11 by 11 at (-10, -10) still covers pixel (0, 0)
  // and is not. In the same way x 1919 leaves one column visible and x 1920 none.
  const Case cases[] = {
      {-9999, -9999, 3, 3, true}, {0, 0, 1, 1, false},      {-10, -10, 11, 11, false},
      {-10, 0, 10, 5, true},      {1919, 0, 10, 10, false}, {1920, 0, 10, 10, true},
      {0, 1080, 10, 10, true},    {100, -50, 10, 50, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppFacts::offScreen(c.x, c.y, c.w, c.h, 1920, 1080), c.off) << c.x << "," << c.y;
  }
}

TEST(AppFactsTest, ChromeIsNeitherShowingNorWhatMakesAnApp) {
  WindowSnapshot snapshot;
  // The chrome and off-screen windows are both viewable and still do not make the app showing. The
  // normal window is unmapped, so it cannot show either, yet it alone makes the policy regular.
  snapshot.windows = {window(1, WindowType::Normal, false, false),
                      window(1, WindowType::Chrome, false, true), offScreen(1)};
  RunningApp app = AppFacts::list(snapshot, kNoComm).at(0);
  EXPECT_TRUE(app.hidden);
  EXPECT_EQ(app.policy, ActivationPolicy::Regular);
}

TEST(AppFactsTest, EveryEntryThatMatchesAWindowNamesTheApp) {
  // An entry earlier in the search order claims pterm's class; pterm's own
  // entry still names it, and so does its class.
  const DesktopLookup desktop = [](const ClientWindow& w) -> std::vector<DesktopMatch> {
    // An empty optional compares unequal to any text, so a window without a class takes this way
    // out as well.
    if (w.className != "Pterm") return {};
    return {DesktopMatch{"pterm", std::string("PuTTY terminal emulator")},
            DesktopMatch{"com.example.Notes", std::string("Notes")}};
  };
  WindowSnapshot snapshot;
  snapshot.windows = {classed(4, std::nullopt, "pterm", "Pterm")};
  RunningApp app = AppFacts::list(snapshot, kNoComm, desktop).at(0);
  // The first match supplies both the id and the name; later matches only add to identities and
  // names.
  EXPECT_EQ(app.bundleId, "pterm");
  EXPECT_EQ(app.name, "PuTTY terminal emulator");
  // The first entry's id equals the window's instance "pterm" and is not listed twice, so the
  // second entry's id is the only addition.
  EXPECT_EQ(app.identities, (std::vector<std::string>{"pterm", "Pterm", "com.example.Notes"}));
  // The class comes first here although the app's name is the entry's, so the order of this list
  // does not tell which name was chosen.
  EXPECT_EQ(app.names, (std::vector<std::string>{"Pterm", "PuTTY terminal emulator", "Notes"}));
}

}  // namespace
