#include "tool_catalog.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Mcp::Catalog {
namespace {

// The definitions as the model reads them. The helper enforces the real
// limits; the schemas say them so that a model gets them right first time.
constexpr const char* definitionsJson = R"([
{"name":"list_apps","title":"List apps",
 "description":"Lists the running desktop apps that may be inspected, one per line: pid, name, app id and whether it is active or hidden. Apps that may never be inspected are left out. Read-only. Start here to find the pid for list_windows and get_window_state.",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "annotations":{"readOnlyHint":true,"openWorldHint":false}},
{"name":"list_windows","title":"List an app's windows",
 "description":"Lists the open windows of one app, one per line: the window index (for get_window_state), the title, the frame on screen (x,y width x height) and whether it is the main or a minimized window. Read-only.",
 "inputSchema":{"type":"object","properties":{"pid":{"type":"integer","minimum":1,"description":"The app's process id, from list_apps."}},"required":["pid"],"additionalProperties":false},
 "annotations":{"readOnlyHint":true,"openWorldHint":false}},
{"name":"get_window_state","title":"Read a window",
 "description":"Reads one window of an app: its accessibility elements as text, one element per line, indented two spaces per level below the window. Each line holds [index], the role (and /subrole), the title in quotes, desc= the description, value= the value, the flags disabled, focused and secure, @x,y WxH the frame in screen points, and actions= what the element offers. Texts are clipped; secure text fields show [redacted]. With screenshot true a PNG image of the window follows. Read-only: nothing in the window is changed.",
 "inputSchema":{"type":"object","properties":{
   "pid":{"type":"integer","minimum":1,"description":"The app's process id, from list_apps."},
   "window":{"type":"integer","minimum":0,"description":"The window index from list_windows. Default: the app's main window."},
   "max_nodes":{"type":"integer","minimum":1,"maximum":1500,"description":"At most this many elements (default 400). The text says when the list was cut."},
   "screenshot":{"type":"boolean","description":"Also return a PNG screenshot of the window (default false)."}},
  "required":["pid"],"additionalProperties":false},
 "annotations":{"readOnlyHint":true,"openWorldHint":false}},
{"name":"check_permissions","title":"Check permissions",
 "description":"Says whether the desktop helper can read other apps' accessibility elements and take window screenshots on this system. Read-only.",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "annotations":{"readOnlyHint":true,"openWorldHint":false}}
])";

struct Argument {
  const char* name;
  const char* helperKey;
  enum class Type { pid, index, budget, flag } type;
};

struct Tool {
  const char* name;
  const char* helperMethod;
  std::vector<Argument> arguments;
};

const std::vector<Tool>& tools() {
  static const std::vector<Tool> table = {
      {"list_apps", "apps", {}},
      {"list_windows", "windows", {{"pid", "pid", Argument::Type::pid}}},
      {"get_window_state",
       "state",
       {{"pid", "pid", Argument::Type::pid},
        {"window", "window", Argument::Type::index},
        {"max_nodes", "maxNodes", Argument::Type::budget},
        {"screenshot", "screenshot", Argument::Type::flag}}},
      {"check_permissions", "status", {}},
  };
  return table;
}

const Tool* find(std::string_view name) {
  for (const Tool& tool : tools()) {
    if (name == tool.name) return &tool;
  }
  return nullptr;
}

// A JSON number that is a whole number within [min, max].
std::optional<std::int64_t> wholeNumber(const Json::Value& value, std::int64_t min,
                                        std::int64_t max) {
  if (!value.IsNumber()) return std::nullopt;
  if (value.IsDouble()) {
    double d = value.GetDouble();
    if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
  }
  return Json::integer(value, min, max);
}

bool convert(const Argument& argument, const Json::Value& value, Json::Document& params,
             std::string& problem) {
  Json::Allocator& allocator = params.GetAllocator();
  std::string name = argument.name;
  rapidjson::GenericStringRef<char> key(argument.helperKey);
  switch (argument.type) {
    case Argument::Type::pid:
      if (auto pid = wholeNumber(value, 1, INT32_MAX)) {
        params.AddMember(key, *pid, allocator);
        return true;
      }
      problem = name + " must be a process id: a whole number of at least 1.";
      return false;
    case Argument::Type::index:
      if (auto index = wholeNumber(value, 0, INT32_MAX)) {
        params.AddMember(key, *index, allocator);
        return true;
      }
      problem = name + " must be a window index from list_windows: a whole number from 0.";
      return false;
    case Argument::Type::budget:
      if (auto budget = wholeNumber(value, 1, 1500)) {
        params.AddMember(key, *budget, allocator);
        return true;
      }
      problem = name + " must be a whole number from 1 to 1500.";
      return false;
    case Argument::Type::flag:
      if (value.IsBool()) {
        params.AddMember(key, value.GetBool(), allocator);
        return true;
      }
      problem = name + " must be true or false.";
      return false;
  }
  return false;
}

}  // namespace

Json::Value definitions(Json::Allocator& allocator) {
  static const std::optional<Json::Document> parsed = Json::parse(definitionsJson);
  Json::Value copy;
  if (parsed) copy.CopyFrom(*parsed, allocator);
  return copy;
}

bool known(std::string_view name) { return find(name) != nullptr; }

std::optional<HelperRequest> request(std::string_view name, const Json::Value& arguments,
                                     std::string& problem) {
  const Tool* tool = find(name);
  if (tool == nullptr || !arguments.IsObject()) {
    problem = "No such tool.";
    return std::nullopt;
  }
  HelperRequest request;
  request.method = tool->helperMethod;
  request.params.SetObject();
  for (auto it = arguments.MemberBegin(); it != arguments.MemberEnd(); ++it) {
    std::string_view key(it->name.GetString(), it->name.GetStringLength());
    bool listed = false;
    for (const Argument& argument : tool->arguments) listed = listed || key == argument.name;
    if (!listed) {
      problem = "Unknown argument " + std::string(key) + " for " + tool->name + ".";
      return std::nullopt;
    }
  }
  for (const Argument& argument : tool->arguments) {
    const Json::Value* value = Json::member(arguments, argument.name);
    if (value == nullptr) {
      if (argument.type == Argument::Type::pid) {
        problem = std::string(argument.name) + " is required.";
        return std::nullopt;
      }
      continue;
    }
    if (!convert(argument, *value, request.params, problem)) return std::nullopt;
  }
  return request;
}

}  // namespace Mcp::Catalog
