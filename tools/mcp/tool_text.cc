/*
 * Turns a helper reply into the JSON result of a tool call, where the same facts stand twice: as
 * text for the model and as structured content. callResult is the way in: a reply that carries no
 * result becomes an error result, any other goes to a builder chosen by method name. The builders
 * for lists and permissions read the reply field by field, while a window state is first read into
 * plain values and then rendered. All of them end in result(), which assembles the outer object.
 * AddMember and PushBack move their argument, so a value must not be read once it has been added.
 */
#include "tool_text.h"

#include <string>

#include "state_structured.h"
#include "text_escape.h"
#include "window_state.h"

namespace Mcp::ToolText {
namespace {

using TextEscape::quoted;
using TextEscape::token;

// An absent number shows as "?", so that the text never passes off a fallback as a number the
// helper sent.
std::string numberText(const std::optional<std::int64_t>& n) {
  return n ? std::to_string(*n) : std::string("?");
}

// Position comes first, then size: x 10, y 20, w 800, h 600 gives "@10,20 800x600". A negative
// coordinate keeps its sign, as in "@-5,0 300x200".
std::string frameText(const Frame& f) {
  return "@" + std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.w) + "x" +
         std::to_string(f.h);
}

// content must already be an array, as PushBack requires.
void addText(Json::Value& content, std::string_view text, Json::Allocator& allocator) {
  Json::Value item(rapidjson::kObjectType);
  item.AddMember("type", "text", allocator);
  item.AddMember("text", Json::text(text, allocator), allocator);
  content.PushBack(item, allocator);
}

// One pass fills the text and the array side by side, so both keep the reply's order. A reply that
// is not an array ends like an empty one: a sentence in the text and an empty "apps" array.
Json::Value appsResult(const Json::Value& reply, Json::Allocator& allocator) {
  std::string text;
  Json::Value apps(rapidjson::kArrayType);
  if (reply.IsArray()) {
    for (const Json::Value& app : reply.GetArray()) {
      std::optional<std::int64_t> pid = integerMember(app, "pid");
      std::string_view name = textMember(app, "name").value_or("");
      std::string_view bundleId = textMember(app, "bundleId").value_or("");
      bool active = flagMember(app, "active", false);
      bool hidden = flagMember(app, "hidden", false);
      // The break goes before each entry but the first, so the text neither starts nor ends with
      // an empty line.
      if (!text.empty()) text += "\n";
      text += "pid " + numberText(pid) + " " + quoted(name) + " (" + token(bundleId) + ")";
      if (active) text += " active";
      if (hidden) text += " hidden";
      Json::Value entry(rapidjson::kObjectType);
      // Where the text says "?", the structured entry says 0, so "pid" is a number in every entry.
      entry.AddMember("pid", Json::Value(pid.value_or(0)), allocator);
      entry.AddMember("name", Json::text(name, allocator), allocator);
      entry.AddMember("bundleId", Json::text(bundleId, allocator), allocator);
      entry.AddMember("active", active, allocator);
      entry.AddMember("hidden", hidden, allocator);
      apps.PushBack(entry, allocator);
    }
  }
  // Each entry writes at least "pid ", so an empty text here means that no entry was listed.
  if (text.empty()) text = "No app that may be inspected is running.";
  Json::Value structured(rapidjson::kObjectType);
  structured.AddMember("apps", apps, allocator);
  return result(text, std::move(structured), {}, allocator);
}

// Works like appsResult, but a window may also lack a frame, and its frame may be measured from
// the window instead of the screen.
Json::Value windowsResult(const Json::Value& reply, Json::Allocator& allocator) {
  std::string text;
  Json::Value windows(rapidjson::kArrayType);
  if (reply.IsArray()) {
    for (const Json::Value& window : reply.GetArray()) {
      std::optional<std::int64_t> index = integerMember(window, "window");
      std::string_view title = textMember(window, "title").value_or("");
      std::optional<Frame> frame = frameMember(window, "frame");
      // A missing member is an empty optional, which compares unequal to the view, so such a
      // window counts as placed on the screen.
      bool relative = textMember(window, "frameRelativeTo") == std::string_view("window");
      bool main = flagMember(window, "main", false);
      bool minimized = flagMember(window, "minimized", false);
      if (!text.empty()) text += "\n";
      text += "window " + numberText(index) + " " + quoted(title);
      if (frame) text += " " + frameText(*frame);
      if (relative) text += " (place on screen unknown)";
      if (main) text += " main";
      if (minimized) text += " minimized";
      Json::Value entry(rapidjson::kObjectType);
      // An unreadable index becomes -1 here and "?" in the text.
      entry.AddMember("window", Json::Value(index.value_or(-1)), allocator);
      entry.AddMember("title", Json::text(title, allocator), allocator);
      // Without a complete frame the member is left out altogether, since a rectangle of zeros
      // would look like a real one.
      if (frame) entry.AddMember("frame", StateStructured::frame(*frame, allocator), allocator);
      entry.AddMember("space", relative ? "window" : "screen", allocator);
      entry.AddMember("main", main, allocator);
      entry.AddMember("minimized", minimized, allocator);
      windows.PushBack(entry, allocator);
    }
  }
  if (text.empty()) text = "This app has no open window.";
  Json::Value structured(rapidjson::kObjectType);
  structured.AddMember("windows", windows, allocator);
  return result(text, std::move(structured), {}, allocator);
}

// Why a permission reads false, from what this server knows of its session.
std::string cause(std::string_view key, const Desktop* desktop) {
  // Without a desktop both flags are false: nothing is known of the session, so the texts below
  // neither claim that a variable is unset nor name a bus or display.
  bool noDisplay = desktop != nullptr && desktop->display.empty();
  bool noBus = desktop != nullptr && desktop->bus.empty();
  if (key == "accessibility") {
    if (noBus) return "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and none was found";
    return "the accessibility bus does not answer on the session bus" +
           (desktop ? " " + quoted(desktop->bus) : std::string()) +
           ": is at-spi2-core installed and running in that session?";
  }
  if (key == "screenRecording") {
    if (noDisplay) return "no display: DISPLAY and WAYLAND_DISPLAY are not set and none was found";
    // rfind with position 0 tests for a prefix. The prefix is 16 characters long, so
    // "WAYLAND_DISPLAY=wayland-0" is shown as "wayland-0" by substr(16).
    if (desktop != nullptr && desktop->display.rfind("WAYLAND_DISPLAY=", 0) == 0) {
      // Which compositor it is, the helper alone knows; each has its own cause.
      return "the Wayland compositor " + quoted(desktop->display.substr(16)) +
             " lets the helper capture no windows: on GNOME Shell the extension "
             "computer-use@quenlor.app must be enabled, on KDE Plasma the package's desktop "
             "file must be installed, other compositors need wlroots' screen copy (sway has it)";
    }
    // Shows what follows the "=": "DISPLAY=:0" gives ":0". Without a "=", find returns npos, npos
    // + 1 wraps to 0, and the whole text is shown.
    return "the X display" +
           (desktop ? " " + quoted(desktop->display.substr(desktop->display.find('=') + 1))
                    : std::string()) +
           " does not let this user read window pixels";
  }
  // Reached for "screenshots", the one key without a branch of its own.
  return "this build cannot capture windows";
}

// A permission has three outcomes in the text: true, false with a cause, or "?" when the reply
// holds no boolean for it. The desktop may be null; the result then has no "session" member.
Json::Value statusResult(const Json::Value& reply, const Desktop* desktop,
                         Json::Allocator& allocator) {
  std::string text;
  Json::Value structured(rapidjson::kObjectType);
  Json::Value causes(rapidjson::kObjectType);
  // The helper's probe keeps its keys; only these three mean something here.
  for (const char* key : {"accessibility", "screenRecording", "screenshots"}) {
    const Json::Value* value = Json::member(reply, key);
    bool known = value != nullptr && value->IsBool();
    bool granted = known && value->GetBool();
    if (!text.empty()) text += "\n";
    text += std::string(key) + ": " + (known ? (granted ? "true" : "false") : "?");
    // StringRef keeps the pointer without copying, which works because the keys are literals that
    // live as long as the program. An unknown permission is stored as false; its entry in "causes"
    // tells it from a refusal.
    structured.AddMember(rapidjson::StringRef(key), granted, allocator);
    if (!granted) {
      std::string why = known ? cause(key, desktop) : "the helper did not say";
      text += " (" + why + ")";
      causes.AddMember(rapidjson::StringRef(key), Json::text(why, allocator), allocator);
    }
  }
  structured.AddMember("causes", causes, allocator);
  if (desktop != nullptr) {
    Json::Value session(rapidjson::kObjectType);
    session.AddMember("display", Json::text(desktop->display, allocator), allocator);
    session.AddMember("bus", Json::text(desktop->bus, allocator), allocator);
    session.AddMember("found", desktop->problem.empty(), allocator);
    structured.AddMember("session", session, allocator);
    if (!desktop->problem.empty()) text += "\n" + desktop->problem;
  }
  Json::Value call = result(text, std::move(structured), {}, allocator);
  // result() has already added isError as false, and operator[] needs the member to exist. The
  // permissions read so far stay in the result beside the session's problem.
  if (desktop != nullptr && !desktop->problem.empty()) call["isError"] = true;
  return call;
}

}  // namespace

// Takes structured by value because AddMember empties what it is given; callers move theirs in.
// The text is always the first content item, and the image, if there is one, the second.
Json::Value result(std::string_view text, Json::Value structured, std::string_view png,
                   Json::Allocator& allocator) {
  Json::Value content(rapidjson::kArrayType);
  addText(content, text, allocator);
  if (!png.empty()) {
    Json::Value image(rapidjson::kObjectType);
    image.AddMember("type", "image", allocator);
    image.AddMember("data", Json::text(png, allocator), allocator);
    image.AddMember("mimeType", "image/png", allocator);
    content.PushBack(image, allocator);
  }
  Json::Value call(rapidjson::kObjectType);
  call.AddMember("content", content, allocator);
  call.AddMember("structuredContent", structured, allocator);
  call.AddMember("isError", false, allocator);
  return call;
}

// Has no structuredContent, unlike result(), so a reader of the reply should look at isError
// first.
Json::Value errorResult(std::string_view text, Json::Allocator& allocator) {
  Json::Value result(rapidjson::kObjectType);
  Json::Value content(rapidjson::kArrayType);
  addText(content, text, allocator);
  result.AddMember("content", content, allocator);
  result.AddMember("isError", true, allocator);
  return result;
}

Json::Value stateResult(const WindowState& state, const ViewOptions& view,
                        const StateText::Facts& facts, Json::Allocator& allocator) {
  // One selection feeds both renderings, so the text and the structured content are built from the
  // same choice of elements.
  Selection selection = select(state, view);
  std::string text = StateText::render(state, selection, view, facts);
  Json::Value structured = StateStructured::build(state, selection, facts, allocator);
  return result(text, std::move(structured), state.png, allocator);
}

Json::Value callResult(std::string_view method, const HelperReply& reply, const Context& context,
                       Json::Allocator& allocator) {
  // A refusal is passed on in the helper's own words; any other kind without a result gets a
  // prefix saying that the helper is not available. Both must return before reply.result is read.
  if (reply.kind == HelperReply::Kind::refused) {
    return errorResult(TextEscape::line(reply.message), allocator);
  }
  if (reply.kind != HelperReply::Kind::result) {
    return errorResult("The desktop helper is not available: " + TextEscape::line(reply.message),
                       allocator);
  }
  const Json::Value& value = reply.result;
  if (method == "apps") return appsResult(value, allocator);
  if (method == "windows") return windowsResult(value, allocator);
  if (method == "state") {
    // The state is a temporary that lives until this statement ends, and its png points into
    // reply.result, which outlives the call. Storing the state beyond the reply would leave png
    // dangling.
    return stateResult(readWindowState(value), context.view, context.facts, allocator);
  }
  // Any method not named above is read as a permission report, so a new method needs its branch
  // before this line.
  return statusResult(value, context.desktop, allocator);
}

}  // namespace Mcp::ToolText
