#pragma once
// Which elements of a window state a get_window_state result shows, and why
// each of the others is left out: the compact rules (elements that say and
// offer nothing, zero-size and off-window elements) and the filters a call
// names (root, max_depth, interactive_only, query).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window_state.h"

namespace Mcp {

struct ViewOptions {
  bool compact = true;
  bool interactiveOnly = false;
  std::optional<int> maxDepth;      // levels below the root
  std::optional<std::size_t> root;  // position in the state's list
  std::string query;                // matched without regard to case
  // Bytes of element lines. Compact text has about 2.2 bytes per token (by
  // bench/mcp-observation's estimate); 50,000 keeps a result of the
  // 1,500-element form under the 25,000 tokens common hosts allow.
  std::size_t maxChars = 50000;
};

// Why an element is not shown; shown when it is none of these.
enum class LeftOut : std::uint8_t {
  shown,
  outsideRoot,
  tooDeep,
  saysNothing,
  zeroSize,
  offWindow,
  notInteractive,
  noMatch,
  maxChars,
  count_,
};
inline constexpr std::size_t leftOutKinds = static_cast<std::size_t>(LeftOut::count_);

struct Selection {
  std::vector<LeftOut> why;  // one per element
  std::vector<int> level;    // one per element: shown ancestors (indentation)
  std::array<std::size_t, leftOutKinds> counts{};

  [[nodiscard]] bool shown(std::size_t i) const { return why[i] == LeftOut::shown; }
  void leaveOut(std::size_t i, LeftOut reason);
};

// Roles one can act on even without a listed action (type in, choose, drag).
[[nodiscard]] bool interactiveRole(std::string_view role);

// For each role of which at least three elements are listed, the actions
// that every one of them offers: a toolkit's generic actions (GTK 4 offers
// clipboard and selection actions on every label), which make no element
// stand out.
using RoleActions = std::vector<std::pair<std::string, std::vector<std::string>>>;
[[nodiscard]] RoleActions commonActions(const std::vector<Element>& elements,
                                        const std::vector<bool>* counted = nullptr);
[[nodiscard]] const std::vector<std::string>* actionsOf(const RoleActions& common,
                                                        const std::string& role);

// Whether an element offers something to do: a role one can act on, the
// focus, or an action beyond its role's common ones.
[[nodiscard]] bool interactive(const Element& element, const RoleActions& common);

// The elements shown under options, before max_chars (which the rendering
// applies). The root (the window when none is named) is always shown.
[[nodiscard]] Selection select(const WindowState& state, const ViewOptions& options);

}  // namespace Mcp
