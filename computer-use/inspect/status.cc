#include "inspect/status.h"

#include <string>

namespace Inspect {

Json::Value status(Platform& platform, Json::Allocator& allocator) {
  Json::Value record(rapidjson::kObjectType);
  record.AddMember("accessibility", platform.accessibility.trusted(), allocator);
  // The query form only: asking would show a prompt.
  record.AddMember("screenRecording", platform.capture.accessGranted(), allocator);
  OsVersion version = platform.system.osVersion();
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  record.AddMember("macos", Json::text(text, allocator), allocator);
  record.AddMember("screenshots", screenshotsSupported(platform), allocator);
  return record;
}

Json::Value request(std::string_view what, Platform& platform, Json::Allocator& allocator) {
  // The prompts' own answers are ignored: the status read afterwards says
  // what holds now, and the user may still be looking at the prompt.
  if (what == "accessibility") {
    platform.accessibility.promptTrust();
  } else if (what == "screenRecording") {
    platform.capture.requestAccess();
  }
  return status(platform, allocator);
}

}  // namespace Inspect
