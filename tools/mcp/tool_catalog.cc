/*
 * Checks a tool call against a table and turns it into the request for the helper. The request
 * function finds the tool, refuses arguments its row does not list, then has convert check each
 * one given and store it either in params, which the helper gets, or in the view, root and since,
 * which shape the result later. The two screenshot sizes wait in a Shape until it is known whether
 * a screenshot was asked for. The first problem ends the work with a sentence in problem and no
 * request.
 */
#include "tool_catalog.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Mcp::Catalog {
namespace {

struct Argument {
  const char* name;
  const char* helperKey;  // nullptr: the argument shapes the result, the helper never sees it
  enum class Type {
    pid,
    index,
    budget,
    flag,
    viewFlag,
    depth,
    element,
    text,
    chars,
    snapshot,
    imageSide,
    density
  } type;
};

struct Tool {
  const char* name;
  const char* helperMethod;
  std::vector<Argument> arguments;
};

using Type = Argument::Type;

// Built once, on the first call, and kept until the program ends, so pointers to its rows stay
// valid. A row needs a helperKey exactly when convert passes its type to add.
const std::vector<Tool>& tools() {
  static const std::vector<Tool> table = {
      {"list_apps", "apps", {}},
      {"list_windows", "windows", {{"pid", "pid", Type::pid}}},
      {"get_window_state",
       "state",
       {{"pid", "pid", Type::pid},
        {"window", "window", Type::index},
        {"max_nodes", "maxNodes", Type::budget},
        {"screenshot", "screenshot", Type::flag},
        {"max_image_dimension", nullptr, Type::imageSide},
        {"pixels_per_point", nullptr, Type::density},
        {"compact", nullptr, Type::viewFlag},
        {"interactive_only", nullptr, Type::viewFlag},
        {"max_depth", nullptr, Type::depth},
        {"root", nullptr, Type::element},
        {"query", nullptr, Type::text},
        {"max_chars", nullptr, Type::chars},
        {"since", nullptr, Type::snapshot}}},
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
  // JSON lets a whole number be written as 3.0, which the parser holds as a double: 3.0 goes on to
  // the range check, 3.5 stops here.
  if (value.IsDouble()) {
    double d = value.GetDouble();
    if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
  }
  return Json::integer(value, min, max);
}

bool snapshotId(std::string_view text) {
  // At least one digit must follow the s and at most 19 may, so that even 9999999999999999999 fits
  // the unsigned 64-bit number StateTool reads from it.
  if (text.size() < 2 || text.size() > 20 || text[0] != 's') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// What the call's arguments say besides the helper's parameters.
struct Shape {
  std::optional<std::int64_t> imageSide;
  std::optional<double> density;
};

bool convert(const Argument& argument, const Json::Value& value, HelperRequest& request,
             Shape& shape, std::string& problem) {
  Json::Allocator& allocator = request.params.GetAllocator();
  std::string name = argument.name;
  // StringRef keeps the pointer instead of copying the key, which holds because the keys are
  // string literals. Types whose rows have a null helperKey must not call this.
  auto add = [&](Json::Value v) {
    request.params.AddMember(rapidjson::StringRef(argument.helperKey), v, allocator);
    return true;
  };
  switch (argument.type) {
    case Type::pid:
      if (auto pid = wholeNumber(value, 1, INT32_MAX)) return add(Json::Value(*pid));
      problem = name + " must be a process id: a whole number of at least 1.";
      return false;
    case Type::index:
      if (auto index = wholeNumber(value, 0, INT32_MAX)) return add(Json::Value(*index));
      problem = name + " must be a window index from list_windows: a whole number from 0.";
      return false;
    case Type::budget:
      // The budget goes two ways: to the helper, and into the request so that the result can name
      // it. Without the argument nothing is sent and maxNodes keeps its 400, which therefore has
      // to equal the helper's own default.
      if (auto budget = wholeNumber(value, 1, 1500)) {
        request.maxNodes = *budget;
        return add(Json::Value(*budget));
      }
      problem = name + " must be a whole number from 1 to 1500.";
      return false;
    case Type::flag:
      if (value.IsBool()) return add(Json::Value(value.GetBool()));
      problem = name + " must be true or false.";
      return false;
    case Type::viewFlag:
      if (!value.IsBool()) {
        problem = name + " must be true or false.";
        return false;
      }
      (name == "compact" ? request.view.compact : request.view.interactiveOnly) = value.GetBool();
      return true;
    case Type::depth:
      if (auto depth = wholeNumber(value, 0, 64)) {
        request.view.maxDepth = static_cast<int>(*depth);
        return true;
      }
      problem = name + " must be a whole number from 0 to 64.";
      return false;
    case Type::element:
      // The upper bound equals the largest node budget. Whether the element exists is left to
      // StateTool, which has the snapshots; the lower bound of 0 is what lets it cast the index to
      // size_t.
      if (auto index = wholeNumber(value, 0, 1500)) {
        request.root = *index;
        return true;
      }
      problem = name + " must be an element index from an earlier result: a whole number from 0.";
      return false;
    case Type::text:
      if (value.IsString() && value.GetStringLength() <= 200) {
        request.view.query.assign(value.GetString(), value.GetStringLength());
        return true;
      }
      problem = name + " must be a text of at most 200 bytes.";
      return false;
    case Type::chars:
      if (auto chars = wholeNumber(value, 1000, 1000000)) {
        request.view.maxChars = static_cast<std::size_t>(*chars);
        return true;
      }
      problem = name + " must be a whole number from 1000 to 1000000.";
      return false;
    case Type::snapshot:
      if (value.IsString() && snapshotId({value.GetString(), value.GetStringLength()})) {
        request.since.assign(value.GetString(), value.GetStringLength());
        return true;
      }
      problem = name + " must be a snapshot id from an earlier result, such as s3.";
      return false;
    case Type::imageSide:
      if (auto side = wholeNumber(value, 16, largestImageSide)) {
        shape.imageSide = *side;
        return true;
      }
      problem = name + " must be a whole number from 16 to 1568.";
      return false;
    case Type::density:
      if (value.IsNumber() && value.GetDouble() > 0 && value.GetDouble() <= 2) {
        shape.density = value.GetDouble();
        return true;
      }
      problem = name + " must be a number above 0 and at most 2.";
      return false;
  }
  return false;
}

}  // namespace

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
  // Unknown names are refused before any value is looked at, so a misspelt optional argument is
  // reported instead of silently ignored.
  for (auto it = arguments.MemberBegin(); it != arguments.MemberEnd(); ++it) {
    std::string_view key(it->name.GetString(), it->name.GetStringLength());
    bool listed = false;
    for (const Argument& argument : tool->arguments) listed = listed || key == argument.name;
    if (!listed) {
      problem = "Unknown argument " + std::string(key) + " for " + tool->name + ".";
      return std::nullopt;
    }
  }
  Shape shape;
  // Values are checked in the order of the table's rows, so of two bad ones the earlier row is
  // reported, whatever order the call used.
  for (const Argument& argument : tool->arguments) {
    const Json::Value* value = Json::member(arguments, argument.name);
    if (value == nullptr) {
      if (argument.type == Type::pid) {
        problem = std::string(argument.name) + " is required.";
        return std::nullopt;
      }
      continue;
    }
    if (!convert(argument, *value, request, shape, problem)) return std::nullopt;
  }
  // A screenshot at the display's own density unless the call asks for
  // another; the helper's size rule would give two pixels per point to any
  // window up to 784 points, doubling every image on a display of one.
  const Json::Value* screenshot = Json::member(request.params, "screenshot");
  // With screenshot absent or false neither size is sent, though both have been checked. With
  // screenshot true, pixels_per_point 0.5 and max_image_dimension 800, params gains pixelsPerPoint
  // 0.5 and maxImageSide 800; without those two, pixelsPerPoint is the word display and
  // maxImageSide is left out.
  if (screenshot != nullptr && screenshot->GetBool()) {
    Json::Allocator& allocator = request.params.GetAllocator();
    if (shape.density) {
      request.params.AddMember("pixelsPerPoint", *shape.density, allocator);
    } else {
      request.params.AddMember("pixelsPerPoint", "display", allocator);
    }
    if (shape.imageSide) request.params.AddMember("maxImageSide", *shape.imageSide, allocator);
  }
  return request;
}

}  // namespace Mcp::Catalog
