// Running apps on an X11 desktop: the processes that own top-level client
// windows (as the X server knows them), with their facts from the windows,
// the installed desktop entries and /proc.
#include "platform/x11/running_apps.h"

#include <memory>

#include "platform/proc/process.h"
#include "platform/proc/programs.h"
#include "platform/x11/app_facts.h"
#include "platform/x11/display_connection.h"
#include "platform/x11/window_reader.h"
#include "platform/xdg/desktop_entries.h"
#include "platform/xdg/installed_programs.h"

namespace {

// The desktop entries, read on first need and kept for this one call only:
// an app installed between two calls is found by the second.
class DesktopIndex {
 public:
  std::vector<DesktopMatch> operator()(const ClientWindow& window) {
    if (!entries_) entries_ = DesktopEntries::loadFromEnvironment();
    std::vector<DesktopMatch> found;
    for (const DesktopEntry* entry : DesktopEntries::matches(
             *entries_, window.applicationId, window.classInstance, window.className)) {
      found.push_back(DesktopMatch{entry->id, entry->name});
    }
    return found;
  }

 private:
  std::optional<std::vector<DesktopEntry>> entries_;
};

WindowSnapshot snapshot() {
  X11DisplayConnection connection;
  if (!connection.display()) return {};
  return X11Windows::read(connection.display());
}

class LinuxRunningApps : public RunningApps {
 public:
  std::vector<RunningApp> list() override {
    auto index = std::make_shared<DesktopIndex>();
    std::vector<RunningApp> apps = AppFacts::list(
        snapshot(), Proc::comm, [index](const ClientWindow& window) { return (*index)(window); });
    Proc::addPrograms(apps);
    return apps;
  }

  std::optional<RunningApp> find(std::int32_t pid) override {
    if (!Proc::alive(pid)) return std::nullopt;
    auto index = std::make_shared<DesktopIndex>();
    std::vector<RunningApp> apps{
        AppFacts::forProcess(pid, snapshot(), Proc::comm,
                             [index](const ClientWindow& window) { return (*index)(window); })};
    Proc::addPrograms(apps);
    return std::move(apps.front());
  }

  std::optional<std::vector<FileIdentity>> programsOf(
      const std::function<bool(const InstalledApp&)>& wanted) override {
    return InstalledPrograms::fromEnvironment(wanted);
  }

  std::vector<FileIdentity> locate(const std::vector<std::string>& programs) override {
    return InstalledPrograms::locate(programs);
  }
};

}  // namespace

std::unique_ptr<RunningApps> makeLinuxRunningApps() { return std::make_unique<LinuxRunningApps>(); }
