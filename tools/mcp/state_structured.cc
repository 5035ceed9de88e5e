/*
 * Writes a window state as JSON, as the counterpart of the text rendering. build puts the app,
 * window, coordinates and screenshot first, then a record for each element the selection shows,
 * then the totals and the reasons for the rest. element and frame make the single records, and the
 * list of changes uses element directly. Facts that are not known are mostly left out instead of
 * written as null, so a reader has to test whether a member is there. The memory comes from the
 * allocator passed in, which has to outlive the result.
 */
#include "state_structured.h"

namespace Mcp::StateStructured {
namespace {

// Returns literals, which last as long as the program; build relies on that, as it stores them by
// StringRef without a copy. Null marks the two enumerators that are no reason. The switch has no
// default, so a compiler that checks switches can point out a kind added without a key.
const char* leftOutKey(LeftOut kind) {
  switch (kind) {
    case LeftOut::outsideRoot:
      return "outsideRoot";
    case LeftOut::tooDeep:
      return "tooDeep";
    case LeftOut::saysNothing:
      return "saysNothing";
    case LeftOut::zeroSize:
      return "zeroSize";
    case LeftOut::offWindow:
      return "offWindow";
    case LeftOut::notInteractive:
      return "notInteractive";
    case LeftOut::noMatch:
      return "noMatch";
    case LeftOut::maxChars:
      return "maxChars";
    case LeftOut::shown:
    case LeftOut::count_:
      break;
  }
  return nullptr;
}

// An ElementValue without a value would become a JSON null here; element tests for that first and
// then writes no member at all.
Json::Value value(const ElementValue& v, Json::Allocator& allocator) {
  if (const std::string* text = std::get_if<std::string>(&v)) return Json::text(*text, allocator);
  if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) return Json::Value(*i);
  if (const double* d = std::get_if<double>(&v)) return Json::Value(*d);
  if (const bool* b = std::get_if<bool>(&v)) return Json::Value(*b);
  return Json::Value();
}

}  // namespace

Json::Value element(const Element& e, Json::Allocator& allocator) {
  Json::Value record(rapidjson::kObjectType);
  record.AddMember("index", Json::Value(e.index), allocator);
  // A negative parent marks an element without one, and such a record has no parent member.
  if (e.parent >= 0) record.AddMember("parent", Json::Value(e.parent), allocator);
  record.AddMember("depth", Json::Value(e.depth), allocator);
  record.AddMember("role", Json::text(e.role, allocator), allocator);
  if (!e.subrole.empty()) record.AddMember("subrole", Json::text(e.subrole, allocator), allocator);
  if (e.title) record.AddMember("title", Json::text(*e.title, allocator), allocator);
  if (e.description) {
    record.AddMember("description", Json::text(*e.description, allocator), allocator);
  }
  if (!std::holds_alternative<std::monostate>(e.value)) {
    record.AddMember("value", value(e.value, allocator), allocator);
  }
  // These three flags are written only when they depart from the ordinary: a record without them
  // is enabled, not focused and not secure.
  if (!e.enabled) record.AddMember("enabled", false, allocator);
  if (e.focused) record.AddMember("focused", true, allocator);
  if (e.secure) record.AddMember("secure", true, allocator);
  if (e.frame) record.AddMember("frame", frame(*e.frame, allocator), allocator);
  Json::Value actions(rapidjson::kArrayType);
  for (const std::string& action : e.actions)
    actions.PushBack(Json::text(action, allocator), allocator);
  // Written even when empty, unlike the optional members above, so a reader can go through it
  // without a test.
  record.AddMember("actions", actions, allocator);
  return record;
}

Json::Value frame(const Frame& f, Json::Allocator& allocator) {
  Json::Value record(rapidjson::kObjectType);
  record.AddMember("x", Json::Value(f.x), allocator);
  record.AddMember("y", Json::Value(f.y), allocator);
  record.AddMember("w", Json::Value(f.w), allocator);
  record.AddMember("h", Json::Value(f.h), allocator);
  return record;
}

// Finds the cause by elimination: a full node budget first, then slowness, and the reply size as
// what remains. With a budget of 500 and 500 elements read, the answer is nodeBudget even if the
// app was slow too. It has a meaning only when state.truncated is set, which the callers test
// before asking.
const char* walkCut(const WindowState& state, const StateText::Facts& facts) {
  if (static_cast<std::int64_t>(state.elements.size()) >= facts.maxNodes) return "nodeBudget";
  return facts.slow ? "timeLimit" : "replySize";
}

// selection must have been made for this same state, since its entries are looked up by the
// positions of the state's elements.
Json::Value build(const WindowState& state, const Selection& selection,
                  const StateText::Facts& facts, Json::Allocator& allocator) {
  Json::Value out(rapidjson::kObjectType);
  if (!facts.snapshot.empty()) {
    out.AddMember("snapshot", Json::text(facts.snapshot, allocator), allocator);
  }
  Json::Value app(rapidjson::kObjectType);
  app.AddMember("pid", Json::Value(state.pid), allocator);
  app.AddMember("name", Json::text(state.appName, allocator), allocator);
  app.AddMember("bundleId", Json::text(state.bundleId, allocator), allocator);
  out.AddMember("app", app, allocator);

  Json::Value window(rapidjson::kObjectType);
  if (state.window) window.AddMember("index", Json::Value(*state.window), allocator);
  window.AddMember("title", Json::text(state.title, allocator), allocator);
  if (state.frame) window.AddMember("frame", frame(*state.frame, allocator), allocator);
  out.AddMember("window", window, allocator);

  // Where the frames' origin is, so that an element maps to screenshot
  // pixels: pixel = (frame point - origin) * pixelsPerPoint.
  Json::Value coordinates(rapidjson::kObjectType);
  coordinates.AddMember("space", state.relativeFrames ? "window" : "screen", allocator);
  Json::Value origin(rapidjson::kObjectType);
  // The origin is 0,0 for relative frames, which already count from the window's corner, and also
  // when the window's frame is unknown. For a window at 300,200 with 2 pixels per point, the
  // screen point 350,260 is pixel (350 - 300) * 2, (260 - 200) * 2, that is 100,120.
  std::int64_t ox = state.frame && !state.relativeFrames ? state.frame->x : 0;
  std::int64_t oy = state.frame && !state.relativeFrames ? state.frame->y : 0;
  origin.AddMember("x", Json::Value(ox), allocator);
  origin.AddMember("y", Json::Value(oy), allocator);
  coordinates.AddMember("windowOrigin", origin, allocator);
  out.AddMember("coordinates", coordinates, allocator);

  // An image whose size can be read takes precedence over an error. With neither, no member about
  // the screenshot is written.
  if (auto shot = StateText::screenshot(state)) {
    Json::Value image(rapidjson::kObjectType);
    image.AddMember("width", Json::Value(shot->width), allocator);
    image.AddMember("height", Json::Value(shot->height), allocator);
    // Missing when the window's frame is unknown or has no width, as there is then nothing to
    // divide by.
    if (shot->pixelsPerPoint) {
      image.AddMember("pixelsPerPoint", Json::Value(*shot->pixelsPerPoint), allocator);
    }
    out.AddMember("screenshot", image, allocator);
  } else if (state.screenshotError) {
    out.AddMember("screenshotError", Json::text(*state.screenshotError, allocator), allocator);
  }

  Json::Value elements(rapidjson::kArrayType);
  std::size_t shown = 0;
  for (std::size_t i = 0; i < state.elements.size(); ++i) {
    if (!selection.shown(i)) continue;
    elements.PushBack(element(state.elements[i], allocator), allocator);
    ++shown;
  }
  // This and shown are added even when empty or zero, because StateChanges::result looks both up
  // afterwards to replace them.
  out.AddMember("elements", elements, allocator);
  // The cast picks the constructor: rapidjson takes the fixed 64-bit types, and where std::size_t
  // is a different type, as on macOS, the call would be ambiguous.
  out.AddMember("shown", Json::Value(static_cast<std::uint64_t>(shown)), allocator);
  out.AddMember("read", Json::Value(static_cast<std::uint64_t>(state.elements.size())), allocator);
  out.AddMember("truncated", state.truncated, allocator);
  if (state.truncated)
    out.AddMember("truncatedBy", rapidjson::StringRef(walkCut(state, facts)), allocator);
  Json::Value leftOut(rapidjson::kObjectType);
  // Goes through the whole enum, so a new kind is reported as soon as leftOutKey has a key for it.
  // Kinds with a count of zero are skipped, which leaves an empty object when nothing was counted.
  for (std::size_t k = 0; k < leftOutKinds; ++k) {
    const char* key = leftOutKey(static_cast<LeftOut>(k));
    if (key == nullptr || selection.counts[k] == 0) continue;
    leftOut.AddMember(rapidjson::StringRef(key),
                      Json::Value(static_cast<std::uint64_t>(selection.counts[k])), allocator);
  }
  out.AddMember("leftOut", leftOut, allocator);
  return out;
}

}  // namespace Mcp::StateStructured
