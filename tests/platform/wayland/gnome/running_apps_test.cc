// The shell and the programs serving it are never apps.
#include "platform/wayland/gnome/running_apps.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class ListedApps final : public RunningApps {
 public:
  std::vector<RunningApp> list() override { return apps; }
  std::optional<RunningApp> find(std::int32_t pid) override {
    for (const RunningApp& app : apps) {
      if (app.pid == pid) return app;
    }
    return std::nullopt;
  }
  std::optional<std::vector<FileIdentity>> programsOf(
      const std::function<bool(const InstalledApp&)>&) override {
    return installed;
  }
  std::vector<FileIdentity> locate(const std::vector<std::string>&) override { return onPath; }
  std::vector<RunningApp> apps;
  std::optional<std::vector<FileIdentity>> installed;
  std::vector<FileIdentity> onPath;
};

RunningApp regular(std::int32_t pid) {
  RunningApp app;
  app.pid = pid;
  app.policy = ActivationPolicy::Regular;
  return app;
}

TEST(GnomeRunningAppsTest, TheShellItsPortalAndXwaylandAreNoApps) {
  const std::map<std::int32_t, std::string> programs = {
      {10, "gnome-shell"}, {11, "gnome-shell-portal-helper"},
      {12, "Xwayland"},    {13, "gedit"},
      {14, "gjs"},         {15, ""}};
  auto inner = std::make_unique<ListedApps>();
  for (const auto& [pid, name] : programs) inner->apps.push_back(regular(pid));
  auto apps = makeGnomeRunningApps(std::move(inner),
                                   [&programs](std::int32_t pid) { return programs.at(pid); });

  std::vector<std::int32_t> listed;
  for (const RunningApp& app : apps->list()) listed.push_back(app.pid);
  // A gjs program may be an app; a process whose program is unknown stays.
  EXPECT_EQ(listed, (std::vector<std::int32_t>{13, 14, 15}));

  // Found, as running, but refused like an app that is no regular one.
  ASSERT_TRUE(apps->find(10).has_value());
  EXPECT_EQ(apps->find(10)->policy, ActivationPolicy::Accessory);
  EXPECT_EQ(apps->find(12)->policy, ActivationPolicy::Accessory);
  EXPECT_EQ(apps->find(13)->policy, ActivationPolicy::Regular);
  EXPECT_FALSE(apps->find(99).has_value());
}

// The deny list asks the adapter which files installed apps start; the
// shell's wrapper must not answer "none" for the adapter it wraps.
TEST(GnomeRunningAppsTest, ProgramLookupsAreTheWrappedAdapters) {
  auto inner = std::make_unique<ListedApps>();
  inner->installed = std::vector<FileIdentity>{{"/usr/bin/xterm", 1, 2, 1}};
  inner->onPath = {{"/usr/bin/kitty", 1, 3, 1}};
  auto apps = makeGnomeRunningApps(std::move(inner), [](std::int32_t) { return std::string(); });
  const auto installed = apps->programsOf([](const InstalledApp&) { return true; });
  ASSERT_TRUE(installed.has_value());
  ASSERT_EQ(installed->size(), 1u);
  EXPECT_EQ(installed->front().path, "/usr/bin/xterm");
  const auto found = apps->locate({"kitty"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().inode, 3u);
}

}  // namespace
