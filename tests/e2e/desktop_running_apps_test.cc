// The X11 running-apps adapter against a real X server: which windows count,
// who owns them (the server's word, not the windows'), which app is active.
#include "desktop_running_apps_fixture.h"

namespace {

using namespace std::string_literals;

// Puts windows with chosen properties on a real X server and compares what list() and find()
// answer with the processes that made them. Windows from make() belong to this test process; an
// XClient is a forked process with its own connection, so its pid differs from whatever pid its
// windows claim. ready() is checked because the windows exist once their ids have arrived. Tests
// that redirect DISPLAY keep the answers in locals and compare them after restoring it.
TEST_F(DesktopRunningAppsTest, WithoutWindowManagerTheMappedClassedTopLevelsCount) {
  const std::int32_t self = getpid();
  // The s suffix keeps the embedded NULs: this is 12 bytes, where a plain literal would end after
  // "alpha".
  make({.wmClass = "alpha\0Alpha\0"s, .applicationId = "org.example.Alpha"});
  XClient leader({{.wmClass = "lead\0Lead\0"s, .map = false}});
  XClient inputOnly({{.wmClass = "io\0Io\0"s, .inputOnly = true}});
  XClient unclassed({WindowShape{}});
  XClient popup({{.wmClass = "pop\0Pop\0"s, .overrideRedirect = true}});
  // Unmapped like `leader`, but its WM_STATE marks it as minimised, so it counts and is reported
  // as hidden.
  XClient minimised({{.wmClass = "mini\0Mini\0"s, .map = false, .iconic = true}});
  XClient dock({{.wmClass = "dock\0Dock\0"s, .type = "_NET_WM_WINDOW_TYPE_DOCK"}});
  // A second window of this process: it must neither list the process twice nor turn its policy
  // into Accessory.
  make({.wmClass = "alpha\0Alpha\0"s, .type = "_NET_WM_WINDOW_TYPE_DIALOG"});
  for (const XClient* c : {&leader, &inputOnly, &unclassed, &popup, &minimised, &dock}) {
    ASSERT_TRUE(c->ready());
  }

  std::vector<RunningApp> apps = apps_->list();
  // The comparison covers the order as well, which here is the order in which the windows were
  // made.
  EXPECT_EQ(pids(apps),
            (std::vector<std::int32_t>{self, popup.pid(), minimised.pid(), dock.pid()}));

  const RunningApp* own = entry(apps, self);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->policy, ActivationPolicy::Regular);
  EXPECT_EQ(own->bundleId, "org.example.Alpha");
  EXPECT_EQ(own->name, "Alpha");
  EXPECT_FALSE(own->hidden);
  // The application id comes first, then the instance and the class from WM_CLASS.
  EXPECT_EQ(own->identities, (std::vector<std::string>{"org.example.Alpha", "alpha", "Alpha"}));

  const RunningApp* pop = entry(apps, popup.pid());
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->policy, ActivationPolicy::Accessory);
  EXPECT_EQ(pop->bundleId, "pop");  // the class, lower-cased
  EXPECT_EQ(pop->name, "Pop");

  const RunningApp* mini = entry(apps, minimised.pid());
  ASSERT_NE(mini, nullptr);
  EXPECT_EQ(mini->policy, ActivationPolicy::Regular);
  EXPECT_TRUE(mini->hidden);

  EXPECT_EQ(entry(apps, dock.pid())->policy, ActivationPolicy::Accessory);

  // A process whose only window does not count is running, without windows.
  std::optional<RunningApp> lead = apps_->find(leader.pid());
  ASSERT_TRUE(lead.has_value());
  EXPECT_EQ(lead->policy, ActivationPolicy::Prohibited);
  EXPECT_EQ(lead->bundleId, std::nullopt);
  // Linux keeps at most 15 characters of a process name, so the test binary's name appears cut;
  // renaming the binary changes this text.
  EXPECT_EQ(lead->name, "test_desktop_ru");  // /proc comm of the forked child

  std::optional<RunningApp> found = apps_->find(self);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->policy, ActivationPolicy::Regular);
  EXPECT_EQ(found->bundleId, "org.example.Alpha");
}

TEST_F(DesktopRunningAppsTest, TheOwnerIsTheClientTheServerKnowsNotTheClaimedPid) {
  Sleeper victim;  // a live process of ours that owns no window
  const std::int32_t self = getpid();
  XClient claimsInit({{.claimedPid = 1, .wmClass = "spoof\0Spoof\0"s}});
  XClient claimsVictim({{.claimedPid = victim.pid(), .wmClass = "mask\0Mask\0"s}});
  XClient claimsUs({{.claimedPid = self, .wmClass = "mimic\0Mimic\0"s}});
  ASSERT_TRUE(claimsInit.ready() && claimsVictim.ready() && claimsUs.ready());
  // The focus goes to the window that claims the victim's pid, so that a wrong owner would also
  // show up as the wrong active app.
  focus(claimsVictim.window());

  std::vector<RunningApp> apps = apps_->list();
  EXPECT_EQ(pids(apps),
            (std::vector<std::int32_t>{claimsInit.pid(), claimsVictim.pid(), claimsUs.pid()}));
  EXPECT_EQ(entry(apps, claimsVictim.pid())->bundleId, "mask");
  EXPECT_TRUE(entry(apps, claimsVictim.pid())->active);
  EXPECT_EQ(apps_->find(1)->policy, ActivationPolicy::Prohibited);
  std::optional<RunningApp> victimFacts = apps_->find(victim.pid());
  ASSERT_TRUE(victimFacts.has_value());
  EXPECT_EQ(victimFacts->policy, ActivationPolicy::Prohibited);
  EXPECT_FALSE(victimFacts->active);
  EXPECT_TRUE(victimFacts->identities.empty());
  // This process makes no window here, so it stays windowless although one window names its pid.
  EXPECT_EQ(apps_->find(self)->policy, ActivationPolicy::Prohibited);
}

// Calls close together share one connection to the X server. It is taken
// only for the display DISPLAY names; a server restarted between two calls
// is found by the second; and a server gone ends neither the process nor
// the next call.
TEST_F(DesktopRunningAppsTest, TheNextCallFindsTheServerDisplayNamesNow) {
  XClient onOurs({{.wmClass = "ours\0Ours\0"s}});
  ASSERT_TRUE(onOurs.ready());
  ASSERT_NE(entry(apps_->list(), onOurs.pid()), nullptr);  // a connection to ours is kept

  // Copied into a string because the setenv calls below may invalidate what getenv returned.
  const std::string ours = std::getenv("DISPLAY");
  Sleeper live;
  std::vector<std::int32_t> onFirst;
  std::vector<std::int32_t> onSecond;
  std::vector<std::int32_t> afterStop;
  std::string number;
  // A server another test starts meanwhile can take the number between the
  // stop and the restart: a few tries.
  bool restarted = false;
  for (int attempt = 0; attempt < 3 && !restarted; ++attempt) {
    XvfbWithoutResource first;
    ASSERT_FALSE(first.display().empty()) << "Xvfb did not start";
    number = first.display();
    setenv("DISPLAY", number.c_str(), 1);
    {
      XClient client({{.claimedPid = live.pid(), .wmClass = "first\0First\0"s}});
      // No process has pid -1, so a client that failed to start makes the later comparison fail
      // instead of looking like an empty list.
      onFirst = client.ready() ? pids(apps_->list()) : std::vector<std::int32_t>{-1};
    }
    first.stop();
    // Asks for the number just given up; display() is empty when this server could not take it,
    // and the loop tries again with a new pair.
    XvfbWithoutResource second(number);
    restarted = !second.display().empty();
    if (!restarted) continue;
    XClient client({{.claimedPid = live.pid(), .wmClass = "second\0Second\0"s}});
    onSecond = client.ready() ? pids(apps_->list()) : std::vector<std::int32_t>{-1};
    client.stop();
    second.stop();
    // DISPLAY still names the server that has just ended, so this call has to cope with a dead
    // connection.
    afterStop = pids(apps_->list());
  }
  setenv("DISPLAY", ours.c_str(), 1);

  EXPECT_EQ(onFirst, std::vector<std::int32_t>{live.pid()});
  ASSERT_TRUE(restarted) << "Xvfb did not start again on " << number;
  EXPECT_EQ(onSecond, std::vector<std::int32_t>{live.pid()});
  EXPECT_TRUE(afterStop.empty());
  EXPECT_NE(entry(apps_->list(), onOurs.pid()), nullptr);
}

TEST_F(DesktopRunningAppsTest, WithoutTheServersWordAClaimIsBelievedOnlyForALiveProcessOfOurs) {
  XvfbWithoutResource server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::string ours = std::getenv("DISPLAY");
  setenv("DISPLAY", server.display().c_str(), 1);
  Sleeper live;
  std::int32_t ended = 0;
  {
    Sleeper gone;
    // Read while the process lives; the end of the block kills and reaps it, which leaves a pid
    // without a process.
    ended = gone.pid();
  }
  XClient claimsLive({{.claimedPid = live.pid(), .wmClass = "live\0Live\0"s}});
  XClient claimsInit({{.claimedPid = 1, .wmClass = "init\0Init\0"s}});
  XClient claimsEnded({{.claimedPid = ended, .wmClass = "ended\0Ended\0"s}});
  XClient claimsNothing({{.wmClass = "none\0None\0"s}});
  // Kept in a variable rather than asserted at once, since an early return would leave DISPLAY on
  // the private server.
  const bool ready =
      claimsLive.ready() && claimsInit.ready() && claimsEnded.ready() && claimsNothing.ready();
  std::vector<RunningApp> apps = apps_->list();
  setenv("DISPLAY", ours.c_str(), 1);

  ASSERT_TRUE(ready);
  // Pid 1 is another user's process, except where the tests run as root.
  std::vector<std::int32_t> expected{live.pid()};
  struct stat init {};
  // When pid 1 has the same user as the tests, its claim counts too, and it follows the live one
  // because its window was made later.
  if (stat("/proc/1", &init) == 0 && init.st_uid == getuid()) expected.push_back(1);
  EXPECT_EQ(pids(apps), expected) << describe(apps);
}

TEST_F(DesktopRunningAppsTest, ActiveFollowsTheInputFocusUpToItsTopLevel) {
  const std::int32_t self = getpid();
  Window own = make({.wmClass = "own\0Own\0"s});
  XClient other({{.wmClass = "other\0Other\0"s}});
  ASSERT_TRUE(other.ready());
  // The focus usually sits on a toolkit's child window, not the top level;
  // this one is even made by another client.
  Window inner = XCreateSimpleWindow(display_, other.window(), 0, 0, 10, 10, 0, 0, 0);
  // The X server accepts the input focus only for a viewable window, so the child must be mapped
  // first.
  XMapWindow(display_, inner);
  XSync(display_, False);

  focus(inner);
  std::vector<RunningApp> apps = apps_->list();
  ASSERT_EQ(pids(apps), (std::vector<std::int32_t>{self, other.pid()}));
  EXPECT_FALSE(apps[0].active);
  EXPECT_TRUE(apps[1].active);
  EXPECT_TRUE(apps_->find(other.pid())->active);

  focus(own);
  apps = apps_->list();
  EXPECT_TRUE(apps[0].active);
  EXPECT_FALSE(apps[1].active);

  // PointerRoot names no particular window, so no app may be active.
  focus(PointerRoot);
  for (const RunningApp& app : apps_->list()) EXPECT_FALSE(app.active) << app.pid;
}

TEST_F(DesktopRunningAppsTest, AWindowManagersClientListAndActiveWindowWin) {
  // Neither mapped nor classed, so it would not count without a window manager; being named in the
  // client list is enough.
  XClient first({WindowShape{.map = false}});
  XClient second({{.wmClass = "b\0B\0"s}});
  XClient ignored({{.wmClass = "c\0C\0"s}, {.wmClass = "c\0C\0"s}});
  ASSERT_TRUE(first.ready() && second.ready() && ignored.ready(2));
  Window gone = ignored.window(1);
  XDestroyWindow(display_, gone);
  // The list names a destroyed window too: reading it fails and is skipped.
  setRootWindows("_NET_CLIENT_LIST", {second.window(), gone, first.window()});
  setRootWindows("_NET_ACTIVE_WINDOW", {first.window()});
  // The input focus contradicts _NET_ACTIVE_WINDOW on purpose; the property must win.
  focus(second.window());

  std::vector<RunningApp> apps = apps_->list();
  ASSERT_EQ(pids(apps), (std::vector<std::int32_t>{second.pid(), first.pid()}));
  EXPECT_FALSE(apps[0].active);
  EXPECT_TRUE(apps[1].active);
  EXPECT_TRUE(apps[1].hidden);
  EXPECT_EQ(apps[1].bundleId, std::nullopt);
  // Its remaining window is mapped and classed but not in the client list, so the process counts
  // as windowless.
  EXPECT_EQ(apps_->find(ignored.pid())->policy, ActivationPolicy::Prohibited);
}

TEST_F(DesktopRunningAppsTest, TextThatIsNotUtf8IsRepaired) {
  make({.wmClass = "x\xff\0Caf\xe9\0"s});
  // The byte C3 opens a two-byte sequence that "b" cannot continue, so C3 alone is replaced and
  // "bad" survives. The literal is split because "b", "a" and "d" would otherwise be read as more
  // hex digits.
  XClient other({{.wmClass = "y\0Y\0"s,
                  .applicationId = "org.\xc3"
                                   "bad"}});
  ASSERT_TRUE(other.ready());
  std::vector<RunningApp> apps = apps_->list();
  ASSERT_EQ(apps.size(), 2u);
  // EF BF BD is U+FFFD, the replacement character, standing here for the stray byte E9; the id is
  // the class in lower case.
  EXPECT_EQ(apps[0].bundleId, "caf\xef\xbf\xbd");
  EXPECT_EQ(apps[0].name, "Caf\xef\xbf\xbd");
  EXPECT_EQ(apps[1].bundleId,
            "org.\xef\xbf\xbd"
            "bad");
}

TEST_F(DesktopRunningAppsTest, EndedProcessesAreNotRunning) {
  XClient gone({{.wmClass = "gone\0Gone\0"s}});
  ASSERT_TRUE(gone.ready());
  // Saved first, because stop() resets the pid to -1. It also reaps the child, so no zombie keeps
  // the pid in use.
  const std::int32_t ended = gone.pid();
  gone.stop();
  EXPECT_EQ(apps_->find(ended), std::nullopt);
  EXPECT_EQ(entry(apps_->list(), ended), nullptr);
}

TEST_F(DesktopRunningAppsTest, WithoutDisplayNothingIsListedAndProcessesAreWindowless) {
  make({.wmClass = "own\0Own\0"s});
  std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  // The window made above still exists through the fixture's open connection; only the adapter's
  // way to the server is gone.
  std::vector<RunningApp> apps = apps_->list();
  std::optional<RunningApp> own = apps_->find(getpid());
  setenv("DISPLAY", display.c_str(), 1);

  EXPECT_TRUE(apps.empty());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->policy, ActivationPolicy::Prohibited);
  EXPECT_EQ(own->name, "test_desktop_ru");
}

}  // namespace
