/*
 * Lists an app's windows and reads their titles, both for the window list built here and for the
 * state of a single window. windows() checks the app, takes the elements from axWindows() and
 * makes one entry of each, numbered by its place in that list.
 */
#include "inspect/windows.h"

#include "inspect/apps.h"
#include "inspect/clip.h"
#include "common/inspect_error.h"
#include "inspect/reading.h"
#include "inspect/rect.h"

namespace Inspect {

std::vector<ElementRef> axWindows(std::int32_t pid, Platform& platform) {
  // Checked first because a list that cannot be read comes back empty below, and would pass for an
  // app without windows.
  if (!platform.accessibility.trusted()) {
    throw InspectError("no-accessibility",
                       "Quenlor Computer Use does not have Accessibility permission.");
  }
  ElementRef application = platform.accessibility.application(pid);
  AttrValue value = attr(application, Attr::Windows, platform);
  if (auto* elements = asElements(value)) return std::move(*elements);
  return {};
}

std::string title(const ElementRef& window, Platform& platform) {
  AttrValue value = attr(window, Attr::Title, platform);
  const std::string* text = asText(value);
  if (text == nullptr) return {};
  // A title for which clip() gives nothing ends as an empty string, like an absent one.
  return clip(*text, titleClip).value_or(std::string());
}

Json::Value windows(std::int32_t pid, std::int32_t parentPid, Platform& platform,
                    Json::Allocator& allocator) {
  (void)runningApp(pid, parentPid, platform);
  std::vector<ElementRef> elements = axWindows(pid, platform);
  Json::Value list(rapidjson::kArrayType);
  std::int64_t index = 0;
  for (const ElementRef& window : elements) {
    Json::Value entry(rapidjson::kObjectType);
    // state() takes this number as its window index, which fits only while the app lists its
    // windows in the same order.
    entry.AddMember("window", Json::Value(index++), allocator);
    entry.AddMember("title", Json::text(title(window, platform), allocator), allocator);
    if (auto bounds = frame(window, platform)) {
      if (auto dictionary = rect(*bounds, allocator)) {
        entry.AddMember("frame", *dictionary, allocator);
      }
    }
    // The key is left out when the attribute is absent, so false means that the app said so.
    if (auto minimized = asBool(attr(window, Attr::Minimized, platform))) {
      entry.AddMember("minimized", *minimized, allocator);
    }
    if (auto main = asBool(attr(window, Attr::Main, platform))) {
      entry.AddMember("main", *main, allocator);
    }
    // Frames the system cannot place on screen are relative to the window; a
    // key old clients ignore says so.
    if (!platform.accessibility.framesOnScreen(window)) {
      entry.AddMember("frameRelativeTo", "window", allocator);
    }
    list.PushBack(entry, allocator);
  }
  return list;
}

}  // namespace Inspect
