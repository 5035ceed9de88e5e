/*
 * Builds the record of one window: finds the app, lists its windows, chooses one, walks its
 * elements, then adds title, frame and, if asked, a screenshot. The first state() only wraps
 * shot() in a shooter and hands over to the second, which does the work. Refusals leave as
 * InspectError, except those raised while taking the screenshot, which become a field of the
 * record.
 */
#include "inspect/state.h"

#include <vector>

#include "capture/shot.h"
#include "inspect/apps.h"
#include "common/inspect_error.h"
#include "inspect/node_tree.h"
#include "inspect/reading.h"
#include "inspect/rect.h"
#include "inspect/windows.h"

namespace Inspect {
namespace {

std::size_t chooseWindow(const std::vector<ElementRef>& windows,
                         std::optional<std::int64_t> requested, Platform& platform) {
  if (requested) {
    // Windows count from 0: with three of them, 0 to 2 pass while -1 and 3 are refused. The
    // negative test also keeps the cast below from turning -1 into a huge index.
    if (*requested < 0 || *requested >= static_cast<std::int64_t>(windows.size())) {
      throw InspectError("bad-args", "No window " + std::to_string(*requested) +
                                         "; list_windows says which there are.");
    }
    return static_cast<std::size_t>(*requested);
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // An absent flag gives nullopt, which does not equal true, so that window is passed over.
    if (asBool(attr(windows[i], Attr::Main, platform)) == true) return i;
  }
  // Index 0 exists because the caller has already refused an empty list.
  return 0;
}

// Adds "png" or "screenshotError". Errors other than InspectError propagate.
void addScreenshot(Json::Value& record, std::int32_t pid, const ElementRef& window,
                   Platform& platform, Json::Allocator& allocator, const Shooter& shooter) {
  std::optional<WindowRect> bounds = frame(window, platform);
  if (!bounds) {
    record.AddMember("screenshotError", "The window has no frame to capture.", allocator);
    return;
  }
  // Unclipped, and an empty title is still a title.
  std::optional<std::string> title;
  AttrValue titleValue = attr(window, Attr::Title, platform);
  if (const std::string* text = asText(titleValue)) title = *text;
  // The elements are in the record by now, so a refused capture costs only the picture.
  try {
    std::string png = shooter(pid, *bounds, title, platform);
    record.AddMember("png", Json::text(png, allocator), allocator);
  } catch (const InspectError& error) {
    record.AddMember("screenshotError", Json::text(error.message(), allocator), allocator);
  }
}

}  // namespace

Json::Value state(std::int32_t pid, std::int32_t parentPid, std::optional<std::int64_t> window,
                  std::int64_t budget, bool screenshot, Platform& platform,
                  Json::Allocator& allocator, Deadline deadline) {
  // A copy of the screen may show the windows of the apps the agent may see.
  const Shooter shooter = [parentPid](std::int32_t target, const WindowRect& frame,
                                      const std::optional<std::string>& title, Platform& p) {
    // The pids are passed as a function, so shot() decides when, and whether, they are listed.
    return shot(target, frame, title, p, {}, [parentPid, &p] { return visiblePids(parentPid, p); });
  };
  return state(pid, parentPid, window, budget, screenshot, platform, allocator, shooter, deadline);
}

Json::Value state(std::int32_t pid, std::int32_t parentPid, std::optional<std::int64_t> window,
                  std::int64_t budget, bool screenshot, Platform& platform,
                  Json::Allocator& allocator, const Shooter& shooter, Deadline deadline) {
  // Comes before any window is read, so an app that may not be inspected is refused first.
  RunningApp app = runningApp(pid, parentPid, platform);
  std::vector<ElementRef> windows = axWindows(pid, platform);
  if (windows.empty()) throw InspectError("no-window", "This app has no open window.");
  std::size_t chosen = chooseWindow(windows, window, platform);
  // A reference into windows, which must stay alive and unchanged until the record is done.
  const ElementRef& element = windows[chosen];

  // Walking before the capture means that a terminal found in the tree throws before a screenshot
  // is taken. Only this call gets the deadline; a walk it cuts short still yields a record with
  // title and frame.
  WalkResult tree = walk(element, budget, platform, allocator, deadline);

  Json::Value appRecord(rapidjson::kObjectType);
  appRecord.AddMember("pid", Json::Value(static_cast<std::int64_t>(pid)), allocator);
  appRecord.AddMember("bundleId", Json::text(shownText(app.bundleId), allocator), allocator);
  appRecord.AddMember("name", Json::text(shownText(app.name), allocator), allocator);

  Json::Value record(rapidjson::kObjectType);
  record.AddMember("app", appRecord, allocator);
  // Tells a caller that named no window which one was picked.
  record.AddMember("window", Json::Value(static_cast<std::int64_t>(chosen)), allocator);
  record.AddMember("title", Json::text(title(element, platform), allocator), allocator);
  // RapidJSON moves the value in and leaves tree.elements null, so nothing may read the list from
  // there afterwards.
  record.AddMember("elements", tree.elements, allocator);
  record.AddMember("truncated", tree.truncated, allocator);
  if (auto bounds = frame(element, platform)) {
    if (auto dictionary = rect(*bounds, allocator))
      record.AddMember("frame", *dictionary, allocator);
  }
  // Frames the system cannot place on screen are relative to the window; a
  // key old clients ignore says so.
  if (!platform.accessibility.framesOnScreen(element)) {
    record.AddMember("frameRelativeTo", "window", allocator);
  }
  if (screenshot) addScreenshot(record, pid, element, platform, allocator, shooter);
  return record;
}

}  // namespace Inspect
