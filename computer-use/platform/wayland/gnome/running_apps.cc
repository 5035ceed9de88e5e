/*
 * Wraps another RunningApps and sets the shell's own processes apart by the name of their
 * executable. list() leaves them out, whereas find() still returns them, marked as accessories, so
 * that a lookup by pid can tell them from a process that is not there. Program lookups go straight
 * through.
 */
#include "platform/wayland/gnome/running_apps.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/proc/peer.h"

namespace GnomeRunningApps {

// Names must match in full and in case. An empty name, meaning unknown, matches none, so such a
// process stays an ordinary app.
bool servesShell(const std::string& executableName) {
  static constexpr std::array<std::string_view, 5> kShell = {
      "gnome-shell", "gnome-shell-portal-helper", "Xwayland", "xdg-desktop-portal-gnome",
      "gnome-shell-calendar-server"};
  return std::find(kShell.begin(), kShell.end(), executableName) != kShell.end();
}

}  // namespace GnomeRunningApps

namespace {

class ShellLessApps final : public RunningApps {
 public:
  ShellLessApps(std::unique_ptr<RunningApps> inner,
                std::function<std::string(std::int32_t)> executableName)
      : inner_(std::move(inner)), executableName_(std::move(executableName)) {}

  std::vector<RunningApp> list() override {
    auto apps = inner_->list();
    // The name is asked for on each call and not kept here, because a pid can be reused by another
    // program.
    std::erase_if(apps, [this](const RunningApp& app) { return shell(app.pid); });
    return apps;
  }

  std::optional<RunningApp> find(std::int32_t pid) override {
    auto app = inner_->find(pid);
    // Running, but never an app: addressing it is refused like an accessory.
    if (app && shell(pid)) app->policy = ActivationPolicy::Accessory;
    return app;
  }

  // The deny list's program lookups are the wrapped adapter's.
  std::optional<std::vector<FileIdentity>> programsOf(
      const std::function<bool(const InstalledApp&)>& wanted) override {
    return inner_->programsOf(wanted);
  }
  std::vector<FileIdentity> locate(const std::vector<std::string>& programs) override {
    return inner_->locate(programs);
  }

 private:
  bool shell(std::int32_t pid) const { return GnomeRunningApps::servesShell(executableName_(pid)); }

  std::unique_ptr<RunningApps> inner_;
  std::function<std::string(std::int32_t)> executableName_;
};

}  // namespace

std::unique_ptr<RunningApps> makeGnomeRunningApps(
    std::unique_ptr<RunningApps> inner, std::function<std::string(std::int32_t)> executableName) {
  // Calling an empty std::function would throw, so the default is filled in before the wrapper is
  // built.
  if (!executableName) executableName = ProcPeer::executableName;
  return std::make_unique<ShellLessApps>(std::move(inner), std::move(executableName));
}
