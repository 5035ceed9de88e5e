#include "platform/atspi/node.h"

#include <atspi/atspi.h>

#include <string_view>

#include "platform/atspi/names.h"

namespace AtspiAttributes {
namespace {

// A single-line text field of a toolkit whose hidden entries look like any
// other: unknown states count as single-line.
bool concealCandidate(const AtspiNode& node) {
  if (!node.quirks.probeHiddenText) return false;
  auto name = roleName(node);
  if (!name || (*name != "text" && *name != "entry")) return false;
  if ((node.interfaces.value_or(0) & AtspiInterface::text) == 0) return false;
  return !node.states || !AtspiNames::hasState(*node.states, ATSPI_STATE_MULTI_LINE);
}

// Shown hidden, or possibly so.
bool concealed(const AtspiNode& node) {
  return concealCandidate(node) && node.concealed.value_or(true);
}

AtspiNames::ValueSource sourceOf(const AtspiNode& node) {
  if (concealed(node)) return AtspiNames::ValueSource::None;
  auto name = roleName(node);
  // Without the role, a password field cannot be told apart: read nothing.
  if (!name) return AtspiNames::ValueSource::None;
  std::uint32_t interfaces = node.interfaces.value_or(0);
  return AtspiNames::valueSource(*name, (interfaces & AtspiInterface::value) != 0,
                                 (interfaces & AtspiInterface::text) != 0);
}

AttrValue state(const AtspiNode& node, int which) {
  if (!node.states) return {};
  return AtspiNames::hasState(*node.states, which);
}

AttrValue text(const std::optional<std::string>& value) {
  if (!value) return {};
  return *value;
}

// A text with embedded objects left out; one that held nothing else is absent.
AttrValue shownText(const std::optional<std::string>& value) {
  if (!value) return {};
  std::string shown = withoutObjects(*value);
  if (shown.empty() && !value->empty()) return {};
  return shown;
}

// Extents with a negative width or height (-1 on every side from browsers
// for hidden parts) say the element has no place on screen.
bool placed(const AtspiNode& node) {
  return node.extents && node.extents->width >= 0 && node.extents->height >= 0;
}

AttrValue value(const AtspiNode& node) {
  switch (sourceOf(node)) {
    case AtspiNames::ValueSource::Checked:
      if (!node.states) return {};
      return std::int64_t{AtspiNames::hasState(*node.states, ATSPI_STATE_CHECKED) ? 1 : 0};
    case AtspiNames::ValueSource::Selected:
      if (!node.states) return {};
      return std::int64_t{AtspiNames::hasState(*node.states, ATSPI_STATE_SELECTED) ? 1 : 0};
    case AtspiNames::ValueSource::Number:
      if (!node.number) return {};
      return AtspiNames::number(*node.number);
    case AtspiNames::ValueSource::Text:
      return shownText(node.text);
    case AtspiNames::ValueSource::None:
      break;
  }
  return {};
}

}  // namespace

std::optional<std::string> roleName(const AtspiNode& node) {
  if (!node.role) return std::nullopt;
  return AtspiNames::roleName(*node.role);
}

bool needsConcealProbe(const AtspiNode& node) {
  return concealCandidate(node) && !node.concealed.has_value();
}

bool needsText(const AtspiNode& node) { return sourceOf(node) == AtspiNames::ValueSource::Text; }

bool concealedDisplay(const std::optional<std::string>& displayed, std::int32_t count) {
  if (count <= 0) return false;  // nothing to hide
  if (!displayed || displayed->empty()) return true;
  std::int32_t characters = 0;
  bool repeated = true;
  std::string_view first;
  const std::string& text = *displayed;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    std::string_view character(text.data() + i, next - i);
    if (characters == 0) first = character;
    repeated = repeated && character == first;
    ++characters;
    i = next;
  }
  return characters != count || repeated;
}

int childState(const AtspiQuirks& quirks, const std::optional<std::uint64_t>& windowStates) {
  if (quirks.showingOnlyOnWindows) return ATSPI_STATE_VISIBLE;
  if (windowStates && (!AtspiNames::hasState(*windowStates, ATSPI_STATE_SHOWING) ||
                       AtspiNames::hasState(*windowStates, ATSPI_STATE_ICONIFIED))) {
    return ATSPI_STATE_VISIBLE;
  }
  return ATSPI_STATE_SHOWING;
}

std::string withoutObjects(std::string text) {
  static constexpr std::string_view object = "\xEF\xBF\xBC";  // U+FFFC
  std::size_t at = text.find(object);
  if (at == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (; at != std::string::npos; at = text.find(object, from)) {
    out.append(text, from, at - from);
    from = at + object.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

bool needsNumber(const AtspiNode& node) {
  return sourceOf(node) == AtspiNames::ValueSource::Number;
}

bool needsStates(const AtspiNode& node) {
  auto source = sourceOf(node);
  return source == AtspiNames::ValueSource::Checked || source == AtspiNames::ValueSource::Selected;
}

AttrValue nodeAttribute(const AtspiNode& node, Attr attr) {
  switch (attr) {
    case Attr::Role:
    case Attr::Subrole: {
      auto name = roleName(node);
      if (!name) return {};
      // A failed state read leaves the role's single-line, non-editable form.
      auto mapped = concealed(node) ? AtspiNames::mapRole("password text", 0)
                                    : AtspiNames::mapRole(*name, node.states.value_or(0));
      if (attr == Attr::Role) return mapped.role;
      if (!mapped.subrole) return {};
      return *mapped.subrole;
    }
    case Attr::Title:
      if (!node.name) return {};
      return withoutObjects(*node.name);
    case Attr::Description:
      return text(node.description);
    case Attr::Value:
      return value(node);
    case Attr::Enabled:
      return state(node,
                   node.quirks.enabledFromSensitive ? ATSPI_STATE_SENSITIVE : ATSPI_STATE_ENABLED);
    case Attr::Focused:
      return state(node, ATSPI_STATE_FOCUSED);
    case Attr::Main:
      return state(node, ATSPI_STATE_ACTIVE);
    case Attr::Minimized:
      return state(node, ATSPI_STATE_ICONIFIED);
    case Attr::Position: {
      if (!placed(node)) return {};
      double x = node.extents->x;
      double y = node.extents->y;
      if (node.quirks.windowRelativeExtents) {
        // Without the window's place on screen, a window-relative point
        // would mislead: none is given.
        if (!node.origin) return {};
        x += node.origin->first;
        y += node.origin->second;
      }
      return GeometryValue{GeometryValue::Kind::Point, x, y};
    }
    case Attr::Size:
      if (!placed(node)) return {};
      return GeometryValue{GeometryValue::Kind::Size, static_cast<double>(node.extents->width),
                           static_cast<double>(node.extents->height)};
    case Attr::Windows:
    case Attr::Children:
      break;
  }
  return {};
}

}  // namespace AtspiAttributes
