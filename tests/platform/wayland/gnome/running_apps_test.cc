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
  std::vector<RunningApp> apps;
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

}  // namespace
