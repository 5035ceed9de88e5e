// Running apps in a Wayland session: the compositor's windows joined with the
// accessible apps, and the facts without a compositor source.
#include "platform/wayland/app_facts.h"

#include <gtest/gtest.h>

namespace {

CompositorWindow native(std::int32_t pid, const char* appId, bool focused, bool visible) {
  CompositorWindow w;
  w.pid = pid;
  if (appId) w.appId = appId;
  w.focused = focused;
  w.visible = visible;
  return w;
}

CompositorWindow xwayland(std::int32_t pid, const char* className, const char* instance) {
  CompositorWindow w;
  w.pid = pid;
  w.xwayland = true;
  w.x11Class = className;
  w.x11Instance = instance;
  w.visible = true;
  return w;
}

std::optional<std::string> comm(std::int32_t pid) { return "comm" + std::to_string(pid); }

bool everyPidExists(std::int32_t) { return true; }

const RunningApp* byPid(const std::vector<RunningApp>& apps, std::int32_t pid) {
  for (const RunningApp& app : apps) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

TEST(WaylandAppFactsTest, JoinsTheCompositorsWindowsWithTheAccessibleAppsByPid) {
  std::vector<CompositorWindow> windows{native(10, "org.example.Fixture", true, true),
                                        xwayland(20, "XClient", "xclient"),
                                        native(30, "org.example.Hidden", false, false),
                                        native(10, "org.example.Fixture", false, true)};
  std::vector<AccessibleApp> accessible{{10, "fixture-app", true, false},
                                        {40, "background", false, false},
                                        {30, std::nullopt, true, true}};
  DesktopLookup desktop = [](const ClientWindow& w) -> std::vector<DesktopMatch> {
    if (w.applicationId == "org.example.Fixture") return {{"org.example.Fixture", "Fixture"}};
    return {};
  };
  auto apps = WaylandAppFacts::list(windows, accessible, comm, everyPidExists, desktop);
  ASSERT_EQ(apps.size(), 4u);
  EXPECT_EQ(apps[0].pid, 10);  // the compositor's order, then the bus's
  EXPECT_EQ(apps[3].pid, 40);

  const RunningApp& fixture = *byPid(apps, 10);
  EXPECT_EQ(fixture.policy, ActivationPolicy::Regular);
  EXPECT_TRUE(fixture.active);
  EXPECT_FALSE(fixture.hidden);
  EXPECT_EQ(fixture.bundleId, "org.example.Fixture");
  EXPECT_EQ(fixture.name, "Fixture");  // the desktop entry's before the accessible name
  EXPECT_EQ(fixture.identities, (std::vector<std::string>{"org.example.Fixture", "fixture-app"}));

  // Without accessibility: still an app, named by its X11 class.
  const RunningApp& x = *byPid(apps, 20);
  EXPECT_EQ(x.policy, ActivationPolicy::Regular);
  EXPECT_FALSE(x.active);
  EXPECT_EQ(x.bundleId, "xclient");
  EXPECT_EQ(x.name, "XClient");
  EXPECT_EQ(x.identities, (std::vector<std::string>{"xclient", "XClient"}));

  // The compositor says hidden and unfocused, whatever the toolkit says.
  const RunningApp& hidden = *byPid(apps, 30);
  EXPECT_TRUE(hidden.hidden);
  EXPECT_FALSE(hidden.active);
  EXPECT_EQ(hidden.name, "comm30");

  // On the bus without a window: an accessory, not listed as an app.
  const RunningApp& background = *byPid(apps, 40);
  EXPECT_EQ(background.policy, ActivationPolicy::Accessory);
  EXPECT_EQ(background.bundleId, "background");
}

TEST(WaylandAppFactsTest, WithoutACompositorTheAccessibleAppsAloneDecide) {
  std::vector<AccessibleApp> accessible{{10, "fixture-app", true, true},
                                        {20, "other", true, false},
                                        {30, "a/path", false, false},
                                        {0, "no process", true, true}};
  auto apps = WaylandAppFacts::list(std::nullopt, accessible, comm, everyPidExists);
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].policy, ActivationPolicy::Regular);
  EXPECT_TRUE(apps[0].active);  // an ACTIVE frame
  EXPECT_FALSE(apps[0].hidden);
  EXPECT_EQ(apps[0].bundleId, "fixture-app");
  EXPECT_EQ(apps[0].name, "fixture-app");
  EXPECT_FALSE(apps[1].active);
  EXPECT_FALSE(apps[1].hidden);
  EXPECT_FALSE(apps[2].bundleId);  // a path is never an id
  EXPECT_EQ(apps[2].policy, ActivationPolicy::Accessory);
}

TEST(WaylandAppFactsTest, EveryNameOfAProcessIsAnIdentity) {
  // One process, windows that call themselves differently: each name counts.
  std::vector<CompositorWindow> windows{native(5, "org.example.Editor", false, true),
                                        native(5, "org.keepassxc.KeePassXC", false, true),
                                        xwayland(5, "Secret", "secret")};
  auto apps = WaylandAppFacts::list(windows, {{5, "editor", true, false}}, comm, everyPidExists);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].bundleId, "org.example.Editor");
  EXPECT_EQ(apps[0].identities,
            (std::vector<std::string>{"org.example.Editor", "org.keepassxc.KeePassXC", "secret",
                                      "Secret", "editor"}));
}

// The compositor names a pid for each window as it saw the client connect;
// a client that has gone since, or a number that was never a process, is no
// app to list.
TEST(WaylandAppFactsTest, PidsThatDoNotExistAreNoApps) {
  std::vector<CompositorWindow> windows{native(10, "org.example.Live", true, true),
                                        native(11, "org.example.Gone", false, true),
                                        xwayland(12, "Ghost", "ghost")};
  std::vector<AccessibleApp> accessible{{11, "gone", true, false}, {13, "live", true, false}};
  auto exists = [](std::int32_t pid) { return pid == 10 || pid == 13; };
  auto apps = WaylandAppFacts::list(windows, accessible, comm, exists);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].pid, 10);
  EXPECT_EQ(apps[1].pid, 13);
}

TEST(WaylandAppFactsTest, ChromeTheCompositorNamesMakesNoApp) {
  CompositorWindow dock = xwayland(6, "Xfce4-panel", "xfce4-panel");
  dock.chrome = true;
  CompositorWindow normal = native(7, "org.example.Editor", false, true);
  CompositorWindow menu = native(7, "org.example.Editor", true, true);
  menu.chrome = true;
  auto apps = WaylandAppFacts::list(std::vector<CompositorWindow>{dock, normal, menu}, {}, comm,
                                    everyPidExists);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].policy, ActivationPolicy::Accessory);
  EXPECT_EQ(apps[1].policy, ActivationPolicy::Regular);
  EXPECT_FALSE(apps[1].active);  // only its menu had the focus
  EXPECT_EQ(apps[0].names, (std::vector<std::string>{"Xfce4-panel"}));
}

}  // namespace
