/*
 * Turns the raw facts gathered about one element into attribute values, without any bus traffic.
 * The role and interfaces decide where an element's value comes from: its states, its number or
 * its text. The needs functions ask that same rule ahead of time, so a reader can fetch just the
 * fact that nodeAttribute will later use. A fact that was not read gives an empty value, not a
 * default.
 */
#include "platform/linux/atspi_node.h"

#include <atspi/atspi.h>

#include "platform/linux/atspi_names.h"

namespace AtspiAttributes {
namespace {

AtspiNames::ValueSource sourceOf(const AtspiNode& node) {
  auto name = roleName(node);
  // Without the role, a password field cannot be told apart: read nothing.
  if (!name) return AtspiNames::ValueSource::None;
  // Interfaces that were not read count as none, so neither the Value nor the Text interface is
  // taken to be there.
  std::uint32_t interfaces = node.interfaces.value_or(0);
  return AtspiNames::valueSource(*name, (interfaces & AtspiInterface::value) != 0,
                                 (interfaces & AtspiInterface::text) != 0);
}

// Unknown states give an empty value rather than false, so a failed read does not look like a
// disabled or unfocused element.
AttrValue state(const AtspiNode& node, int which) {
  if (!node.states) return {};
  return AtspiNames::hasState(*node.states, which);
}

AttrValue text(const std::optional<std::string>& value) {
  if (!value) return {};
  return *value;
}

// Checked and selected states come out as the integers 1 and 0, not as booleans: a ticked box
// gives 1. Unread states give an empty value instead of 0.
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
      return text(node.text);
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

// The three checks below rest on the role and interfaces, so those must be filled in first; with
// no role, each one answers false.
bool needsText(const AtspiNode& node) { return sourceOf(node) == AtspiNames::ValueSource::Text; }

bool needsNumber(const AtspiNode& node) {
  return sourceOf(node) == AtspiNames::ValueSource::Number;
}

// Covers the Value attribute alone. Enabled, Focused, Main and Minimized need the states whatever
// this returns.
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
      auto mapped = AtspiNames::mapRole(*name, node.states.value_or(0));
      if (attr == Attr::Role) return mapped.role;
      // Not every role maps to a subrole; such a role gives an empty value here while Role still
      // answers.
      if (!mapped.subrole) return {};
      return *mapped.subrole;
    }
    case Attr::Title:
      return text(node.name);
    case Attr::Description:
      return text(node.description);
    case Attr::Value:
      return value(node);
    case Attr::Enabled:
      return state(node, ATSPI_STATE_ENABLED);
    case Attr::Focused:
      return state(node, ATSPI_STATE_FOCUSED);
    case Attr::Main:
      return state(node, ATSPI_STATE_ACTIVE);
    case Attr::Minimized:
      return state(node, ATSPI_STATE_ICONIFIED);
    // Position and Size are cut from the same extents, so either both are known or both are empty.
    case Attr::Position:
      if (!node.extents) return {};
      return GeometryValue{GeometryValue::Kind::Point, static_cast<double>(node.extents->x),
                           static_cast<double>(node.extents->y)};
    case Attr::Size:
      if (!node.extents) return {};
      return GeometryValue{GeometryValue::Kind::Size, static_cast<double>(node.extents->width),
                           static_cast<double>(node.extents->height)};
    case Attr::Windows:
    case Attr::Children:
      break;
  }
  return {};
}

}  // namespace AtspiAttributes
