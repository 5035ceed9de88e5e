#pragma once
// How AT-SPI roles, states, actions and values become the accessibility
// attributes the inspection service reads. Pure functions over built-in
// tables; no bus is involved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"

namespace AtspiNames {

// One bit per AT-SPI state (AtspiStateType), as GetState delivers them.
[[nodiscard]] constexpr bool hasState(std::uint64_t states, int state) {
  return state >= 0 && state < 64 && ((states >> state) & 1u) != 0;
}

// The name of an AT-SPI role number as the AT-SPI library spells it
// ("push button"); nothing for a number it does not know.
[[nodiscard]] std::optional<std::string> roleName(std::uint32_t role);

struct MappedRole {
  std::string role;                    // such as "AXButton"
  std::optional<std::string> subrole;  // such as "AXSecureTextField"
};
// The role and subrole of an element with this role name and these states
// (single or multi-line text, editable combo boxes).
[[nodiscard]] MappedRole mapRole(std::string_view roleName, std::uint64_t states);

// Words joined, each starting with a capital: "color chooser" gives
// "ColorChooser". Spaces, hyphens and underscores separate words.
[[nodiscard]] std::string camelCase(std::string_view words);

// Action names as the service knows them: click, press and activate give
// "AXPress"; increment and decrement "AXIncrement" and "AXDecrement"; any
// other "AX" and its name in CamelCase. Duplicates are dropped (the first
// stays), empty names too; the order is kept.
[[nodiscard]] std::vector<std::string> mapActions(const std::vector<std::string>& names);

// Where an element's "AXValue" comes from.
enum class ValueSource {
  None,      // absent (password text is never read)
  Checked,   // 1 when the CHECKED state is set, else 0
  Selected,  // 1 when the SELECTED state is set, else 0
  Number,    // the Value interface's current value
  Text,      // the Text interface's text, at most textLimit characters
};
[[nodiscard]] ValueSource valueSource(std::string_view roleName, bool hasValueInterface,
                                      bool hasTextInterface);

// How much of an element's text is read: enough for any clip.
inline constexpr std::int32_t textLimit = 8192;

// The first `limit` characters (code points) of a UTF-8 text.
[[nodiscard]] std::string firstCharacters(std::string text, std::int32_t limit);

// A number as a value: an integer when it is integral and fits 64 bits, a
// floating number otherwise, absent when it is not finite (JSON has no NaN).
[[nodiscard]] AttrValue number(double value);

}  // namespace AtspiNames
