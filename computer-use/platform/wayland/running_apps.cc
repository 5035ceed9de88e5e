#include "platform/wayland/running_apps.h"

#include "platform/proc/process.h"
#include "platform/wayland/app_facts.h"
#include "platform/xdg/desktop_entries.h"

namespace {

class WaylandRunningApps final : public RunningApps {
 public:
  WaylandRunningApps(std::shared_ptr<WaylandWindows> windows, AtspiAccessibility& accessible)
      : windows_(std::move(windows)), accessible_(accessible) {}

  std::vector<RunningApp> list() override {
    // The desktop entries are read on first need and kept for this call only.
    auto entries = std::make_shared<std::optional<std::vector<DesktopEntry>>>();
    DesktopLookup desktop = [entries](const ClientWindow& window) -> std::optional<DesktopMatch> {
      if (!*entries) *entries = DesktopEntries::loadFromEnvironment();
      const DesktopEntry* entry = DesktopEntries::match(**entries, window.applicationId,
                                                        window.classInstance, window.className);
      if (!entry) return std::nullopt;
      return DesktopMatch{entry->id, entry->name};
    };
    return WaylandAppFacts::list(windows_->windows(), accessible_.applications(), Proc::comm,
                                 Proc::alive, desktop);
  }

  std::optional<RunningApp> find(std::int32_t pid) override {
    if (!Proc::alive(pid)) return std::nullopt;
    for (RunningApp& app : list()) {
      if (app.pid == pid) return std::move(app);
    }
    // Alive but with neither a window nor accessibility: not an app.
    RunningApp app;
    app.pid = pid;
    app.name = Proc::comm(pid);
    return app;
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
