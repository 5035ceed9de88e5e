/*
 * Builds the list of running apps by joining the compositor's windows with the apps on the
 * accessibility bus, then passes the result through Proc::addPrograms. A lookup by pid runs that
 * same join and falls back to a bare record for a live process the join does not know. Questions
 * about installed programs go to InstalledPrograms and touch neither source.
 */
#include "platform/wayland/running_apps.h"

#include "platform/proc/process.h"
#include "platform/proc/programs.h"
#include "platform/wayland/app_facts.h"
#include "platform/xdg/desktop_entries.h"
#include "platform/xdg/installed_programs.h"

namespace {

class WaylandRunningApps final : public RunningApps {
 public:
  WaylandRunningApps(std::shared_ptr<WaylandWindows> windows, AtspiAccessibility& accessible)
      : windows_(std::move(windows)), accessible_(accessible) {}

  std::vector<RunningApp> list() override {
    // The desktop entries are read on first need and kept for this call only.
    auto entries = std::make_shared<std::optional<std::vector<DesktopEntry>>>();
    // The lambda holds the shared pointer by value, so copies of it fill and read one cache. The
    // optional tells "not read yet" from "read and empty", so a system without entries is not read
    // again for each window.
    DesktopLookup desktop = [entries](const ClientWindow& window) {
      if (!*entries) *entries = DesktopEntries::loadFromEnvironment();
      std::vector<DesktopMatch> found;
      for (const DesktopEntry* entry : DesktopEntries::matches(
               **entries, window.applicationId, window.classInstance, window.className)) {
        found.push_back(DesktopMatch{entry->id, entry->name});
      }
      return found;
    };
    std::vector<RunningApp> apps =
        WaylandAppFacts::list(windows_->windows(), accessible_.applications(), Proc::comm,
                              Proc::alive, desktop);
    Proc::addPrograms(apps);
    return apps;
  }

  std::optional<std::vector<FileIdentity>> programsOf(
      const std::function<bool(const InstalledApp&)>& wanted) override {
    return InstalledPrograms::fromEnvironment(wanted);
  }

  std::vector<FileIdentity> locate(const std::vector<std::string>& programs) override {
    return InstalledPrograms::locate(programs);
  }

  std::optional<RunningApp> find(std::int32_t pid) override {
    if (!Proc::alive(pid)) return std::nullopt;
    for (RunningApp& app : list()) {
      // The loop runs over a temporary list that nothing else holds, so the match can be moved
      // out.
      if (app.pid == pid) return std::move(app);
    }
    // Alive but with neither a window nor accessibility: not an app.
    std::vector<RunningApp> apps(1);
    // One element in a vector, because addPrograms works on a whole list.
    apps.front().pid = pid;
    apps.front().name = Proc::comm(pid);
    Proc::addPrograms(apps);
    return std::move(apps.front());
  }

 private:
  std::shared_ptr<WaylandWindows> windows_;
  AtspiAccessibility& accessible_;
};

}  // namespace

std::unique_ptr<RunningApps> makeWaylandRunningApps(std::shared_ptr<WaylandWindows> windows,
                                                    AtspiAccessibility& accessible) {
  return std::make_unique<WaylandRunningApps>(std::move(windows), accessible);
}
