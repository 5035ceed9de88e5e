#include "platform/atspi/names.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace AtspiNames {
namespace {

struct RoleRow {
  std::string_view atspi;
  std::string_view role;
  std::string_view subrole;  // empty: none
};

// Roles whose mapping does not depend on states. Text, entry and combo box
// are decided in mapRole.
constexpr std::array<RoleRow, 48> roleTable{{
    {"frame", "AXWindow", "AXStandardWindow"},
    {"window", "AXWindow", "AXStandardWindow"},
    {"dialog", "AXWindow", "AXDialog"},
    {"alert", "AXWindow", "AXDialog"},
    {"file chooser", "AXWindow", "AXDialog"},
    {"push button", "AXButton", ""},
    {"button", "AXButton", ""},
    {"toggle button", "AXCheckBox", "AXToggle"},
    {"check box", "AXCheckBox", ""},
    {"radio button", "AXRadioButton", ""},
    {"page tab", "AXRadioButton", "AXTabButton"},
    {"page tab list", "AXTabGroup", ""},
    {"password text", "AXTextField", "AXSecureTextField"},
    {"label", "AXStaticText", ""},
    {"static", "AXStaticText", ""},
    {"menu bar", "AXMenuBar", ""},
    {"menu", "AXMenu", ""},
    {"menu item", "AXMenuItem", ""},
    {"check menu item", "AXMenuItem", ""},
    {"radio menu item", "AXMenuItem", ""},
    {"slider", "AXSlider", ""},
    {"spin button", "AXIncrementor", ""},
    {"scroll bar", "AXScrollBar", ""},
    {"scroll pane", "AXScrollArea", ""},
    {"viewport", "AXScrollArea", ""},
    {"table", "AXTable", ""},
    {"tree table", "AXOutline", ""},
    {"tree", "AXOutline", ""},
    {"table row", "AXRow", ""},
    {"tree item", "AXRow", ""},
    {"list item", "AXRow", ""},
    {"table cell", "AXCell", ""},
    {"list", "AXList", ""},
    {"list box", "AXList", ""},
    {"progress bar", "AXProgressIndicator", ""},
    {"level bar", "AXLevelIndicator", ""},
    {"image", "AXImage", ""},
    {"icon", "AXImage", ""},
    {"animation", "AXImage", ""},
    {"link", "AXLink", ""},
    {"heading", "AXHeading", ""},
    {"panel", "AXGroup", ""},
    {"filler", "AXGroup", ""},
    {"section", "AXGroup", ""},
    {"grouping", "AXGroup", ""},
    {"form", "AXGroup", ""},
    {"tool bar", "AXToolbar", ""},
    {"application", "AXApplication", ""},
}};

constexpr std::array<std::string_view, 2> webAreas{"document web", "document frame"};

bool isSeparator(char c) { return c == ' ' || c == '-' || c == '_'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<std::string> roleName(std::uint32_t role) {
  // The library's names, looked up once; they never change in a process.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> table;
    for (int i = 0; i < ATSPI_ROLE_COUNT; ++i) {
      gchar* name = atspi_role_get_name(static_cast<AtspiRole>(i));
      table.emplace_back(name != nullptr ? name : "");
      g_free(name);
    }
    return table;
  }();
  if (role >= names.size() || names[role].empty()) return std::nullopt;
  return names[role];
}

MappedRole mapRole(std::string_view roleName, std::uint64_t states) {
  if (roleName == "text" || roleName == "entry") {
    return {hasState(states, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField", {}};
  }
  if (roleName == "combo box") {
    return {hasState(states, ATSPI_STATE_EDITABLE) ? "AXComboBox" : "AXPopUpButton", {}};
  }
  if (std::find(webAreas.begin(), webAreas.end(), roleName) != webAreas.end()) {
    return {"AXWebArea", {}};
  }
  for (const RoleRow& row : roleTable) {
    if (row.atspi != roleName) continue;
    MappedRole mapped{std::string(row.role), {}};
    if (!row.subrole.empty()) mapped.subrole = std::string(row.subrole);
    return mapped;
  }
  return {"AX" + camelCase(roleName), {}};
}

std::string camelCase(std::string_view words) {
  std::string out;
  out.reserve(words.size());
  bool start = true;
  for (char c : words) {
    if (isSeparator(c)) {
      start = true;
      continue;
    }
    out.push_back(start ? upper(c) : c);
    start = false;
  }
  return out;
}

std::vector<std::string> mapActions(const std::vector<std::string>& names) {
  static const std::map<std::string, std::string, std::less<>> special{
      {"click", "AXPress"},         {"press", "AXPress"},         {"activate", "AXPress"},
      {"increment", "AXIncrement"}, {"decrement", "AXDecrement"},
  };
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::string camel = camelCase(name);
    if (camel.empty()) continue;
    auto it = special.find(lower(name));
    std::string mapped = it != special.end() ? it->second : "AX" + camel;
    if (std::find(out.begin(), out.end(), mapped) == out.end()) out.push_back(std::move(mapped));
  }
  return out;
}

ValueSource valueSource(std::string_view roleName, bool hasValueInterface, bool hasTextInterface) {
  if (roleName == "password text") return ValueSource::None;
  if (roleName == "check box" || roleName == "toggle button" || roleName == "radio button" ||
      roleName == "check menu item" || roleName == "radio menu item") {
    return ValueSource::Checked;
  }
  if (roleName == "page tab") return ValueSource::Selected;
  if (hasValueInterface) return ValueSource::Number;
  if (hasTextInterface) return ValueSource::Text;
  return ValueSource::None;
}

std::string firstCharacters(std::string text, std::int32_t limit) {
  std::int32_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that does not continue a sequence starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters == limit) {
      text.resize(i);
      break;
    }
    ++characters;
  }
  return text;
}

AttrValue number(double value) {
  if (!std::isfinite(value)) return {};
  // 2^63 itself is out of range; -2^63 is in it.
  if (value == std::trunc(value) && value >= -0x1p63 && value < 0x1p63) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

}  // namespace AtspiNames
