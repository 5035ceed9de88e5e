#include "inspect/apps.h"

#include <unistd.h>

#include "denylist/never_list.h"
#include "common/inspect_error.h"
#include "inspect/clip.h"
#include "inspect/program_refusals.h"

namespace Inspect {

bool visible(const RunningApp& app, std::int32_t parentPid) {
  if (app.policy != ActivationPolicy::Regular) return false;
  if (app.pid == static_cast<std::int32_t>(getpid())) return false;
  if (app.pid == parentPid) return false;
  // Missing facts stay missing: the deny list refuses an app without an
  // identifier.
  if (NeverList::category(app.bundleId, app.name)) return false;
  // A process is one app whatever its windows call themselves: any of its
  // names on the list refuses all of it.
  for (const std::string& identity : app.identities) {
    if (!identity.empty() && NeverList::category(identity, std::nullopt)) return false;
  }
  for (const std::string& name : app.names) {
    if (NeverList::nameCategory(name)) return false;
  }
  // What the process runs tells the truth where its names do not.
  if (app.program) {
    if (!app.program->readable) return false;
    for (const FileIdentity& file : app.program->files) {
      const std::size_t slash = file.path.rfind('/');
      if (NeverList::programCategory(slash == std::string::npos ? file.path
                                                                : file.path.substr(slash + 1))) {
        return false;
      }
    }
  }
  return true;
}

namespace {

bool allowed(const RunningApp& app, std::int32_t parentPid, ProgramRefusals& programs) {
  if (!visible(app, parentPid)) return false;
  return !app.program || !programs.refuses(*app.program);
}

}  // namespace

std::string shownText(const std::optional<std::string>& text) {
  return clip(text, titleClip).value_or(std::string());
}

std::vector<std::int32_t> visiblePids(std::int32_t parentPid, Platform& platform) {
  std::vector<std::int32_t> pids;
  ProgramRefusals programs(platform.apps);
  for (const RunningApp& app : platform.apps.list()) {
    if (allowed(app, parentPid, programs)) pids.push_back(app.pid);
  }
  return pids;
}

Json::Value apps(std::int32_t parentPid, Platform& platform, Json::Allocator& allocator) {
  Json::Value list(rapidjson::kArrayType);
  ProgramRefusals programs(platform.apps);
  for (const RunningApp& app : platform.apps.list()) {
    if (!allowed(app, parentPid, programs)) continue;
    Json::Value entry(rapidjson::kObjectType);
    entry.AddMember("pid", Json::Value(static_cast<std::int64_t>(app.pid)), allocator);
    entry.AddMember("bundleId", Json::text(shownText(app.bundleId), allocator), allocator);
    entry.AddMember("name", Json::text(shownText(app.name), allocator), allocator);
    entry.AddMember("active", app.active, allocator);
    entry.AddMember("hidden", app.hidden, allocator);
    list.PushBack(entry, allocator);
  }
  return list;
}

RunningApp runningApp(std::int32_t pid, std::int32_t parentPid, Platform& platform) {
  std::optional<RunningApp> app = platform.apps.find(pid);
  if (!app) throw InspectError("not-running", "No app is running with that pid.");
  ProgramRefusals programs(platform.apps);
  if (!allowed(*app, parentPid, programs)) {
    throw InspectError("never", "This app can never be used by an agent.");
  }
  return *app;
}

}  // namespace Inspect
