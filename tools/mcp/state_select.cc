/*
 * Decides for each element of a window state whether it is shown and, if not, keeps one reason.
 * select puts each element through a chain of tests, and the first that applies gives the reason;
 * Selection::leaveOut also counts by reason, which the text and structured results report. Whether
 * an element is interactive depends on others of its role, so commonActions first gathers what
 * they all offer and interactive disregards those actions. A last pass works out the indentation
 * from the parents.
 */
#include "state_select.h"

#include <algorithm>
#include <string_view>

namespace Mcp {
namespace {

// A number or a bool is never empty, so 0 and false still count as saying something.
bool empty(const ElementValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  const std::string* text = std::get_if<std::string>(&value);
  return text != nullptr && text->empty();
}

// All of these must hold, so an element without any text is kept if it has one action, the focus,
// a secure field or an interactive role.
bool saysNothing(const Element& element) {
  return (!element.title || element.title->empty()) &&
         (!element.description || element.description->empty()) && empty(element.value) &&
         element.actions.empty() && !element.focused && !element.secure &&
         !interactiveRole(element.role);
}

// The comparisons are strict, so rectangles that only touch do not overlap: for a window 800 wide
// at x 0, an element at x 800 is outside, while one at x 799 still reaches in.
bool overlaps(const Frame& a, const Frame& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Does not depend on the locale, and is defined for negative char values, which std::tolower is
// not.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters compared without case; other bytes as they are.
bool contains(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == lower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// Of the values only strings are searched: a slider whose value is the number 42 is not found by
// the query 42 unless one of its texts contains it.
bool matches(const Element& element, std::string_view query) {
  if (contains(element.role, query) || contains(element.subrole, query)) return true;
  if (element.title && contains(*element.title, query)) return true;
  if (element.description && contains(*element.description, query)) return true;
  if (const std::string* text = std::get_if<std::string>(&element.value)) {
    if (contains(*text, query)) return true;
  }
  return false;
}

}  // namespace

// The first reason stays, so an element is counted at most once and the order of the tests in
// select decides under which reason.
void Selection::leaveOut(std::size_t i, LeftOut reason) {
  if (why[i] != LeftOut::shown) return;
  why[i] = reason;
  ++counts[static_cast<std::size_t>(reason)];
}

// Compares exactly and with case, unlike the query. A role not listed here can still count as
// interactive through its focus or its actions.
bool interactiveRole(std::string_view role) {
  static constexpr std::string_view roles[] = {
      "Button",      "CheckBox", "RadioButton", "TextField", "TextArea",          "ComboBox",
      "PopUpButton", "Slider",   "Incrementor", "ScrollBar", "MenuItem",          "MenuButton",
      "Link",        "Row",      "Switch",      "Tab",       "DisclosureTriangle"};
  return std::find(std::begin(roles), std::end(roles), role) != std::end(roles);
}

// Intersects the action lists of each role in one pass: the first element's actions start the set
// and later ones can only shrink it. Three labels offering copy and select, copy and paste, and
// copy alone leave just copy. counted, when given, must be as long as elements.
RoleActions commonActions(const std::vector<Element>& elements, const std::vector<bool>* counted) {
  RoleActions common;
  // Runs parallel to common: seen[k] is how many elements went into common[k], so both must grow
  // together.
  std::vector<std::size_t> seen;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (counted && !(*counted)[i]) continue;
    const Element& element = elements[i];
    auto it = std::find_if(common.begin(), common.end(),
                           [&](const auto& entry) { return entry.first == element.role; });
    if (it == common.end()) {
      common.emplace_back(element.role, element.actions);
      seen.push_back(1);
      continue;
    }
    std::erase_if(it->second, [&](const std::string& action) {
      return std::find(element.actions.begin(), element.actions.end(), action) ==
             element.actions.end();
    });
    ++seen[static_cast<std::size_t>(it - common.begin())];
  }
  RoleActions kept;
  for (std::size_t k = 0; k < common.size(); ++k) {
    // A lone element shares all its actions with itself, so without a minimum none of them could
    // make it stand out.
    if (seen[k] >= 3 && !common[k].second.empty()) kept.push_back(std::move(common[k]));
  }
  return kept;
}

// The pointer leads into common and is good only while common is unchanged. Null means that
// nothing is known to be generic for the role.
const std::vector<std::string>* actionsOf(const RoleActions& common, const std::string& role) {
  for (const auto& [name, actions] : common) {
    if (name == role) return &actions;
  }
  return nullptr;
}

bool interactive(const Element& element, const RoleActions& common) {
  if (element.focused || interactiveRole(element.role)) return true;
  const std::vector<std::string>* generic = actionsOf(common, element.role);
  for (const std::string& action : element.actions) {
    // Without an entry for the role, a single action of any kind is enough.
    if (!generic || std::find(generic->begin(), generic->end(), action) == generic->end()) {
      return true;
    }
  }
  return false;
}

Selection select(const WindowState& state, const ViewOptions& options) {
  const std::vector<Element>& elements = state.elements;
  Selection selection;
  selection.why.assign(elements.size(), LeftOut::shown);
  selection.level.assign(elements.size(), 0);
  if (elements.empty()) return selection;

  // A missing or out-of-range root becomes element 0, which exists because the empty list has
  // returned above.
  std::size_t root = options.root.value_or(0);
  if (root >= elements.size()) root = 0;
  const int rootDepth = elements[root].depth;
  // The window's own rectangle in the elements' coordinates.
  std::optional<Frame> window = state.frame;
  // Relative frames count from the window's corner, so a window at 300,200 on screen is taken as
  // 0,0 for the overlap test.
  if (window && state.relativeFrames) window = Frame{0, 0, window->w, window->h};

  RoleActions common;
  // Gathered over the whole state and not just the root's subtree, so that naming a root does not
  // alter which actions count as generic.
  if (options.interactiveOnly) common = commonActions(elements);
  // A record's subtree ends at the first later record at its depth or above.
  std::size_t rootEnd = root + 1;
  while (rootEnd < elements.size() && elements[rootEnd].depth > rootDepth) ++rootEnd;

  // Apart from root and max_depth, which cut off whole branches, each test judges an element
  // alone: a child can be shown while its parent is left out.
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i == root) continue;
    const Element& element = elements[i];
    if (i < root || i >= rootEnd) {
      selection.leaveOut(i, LeftOut::outsideRoot);
    } else if (options.maxDepth && element.depth - rootDepth > *options.maxDepth) {
      // With the root at depth 2 and a max_depth of 1, depth 3 is shown and depth 4 is not.
      selection.leaveOut(i, LeftOut::tooDeep);
    } else if (options.compact && saysNothing(element)) {
      selection.leaveOut(i, LeftOut::saysNothing);
    } else if (options.compact && element.frame &&
               (element.frame->w <= 0 || element.frame->h <= 0)) {
      selection.leaveOut(i, LeftOut::zeroSize);
    } else if (options.compact && element.frame && window && window->w > 0 && window->h > 0 &&
               !overlaps(*element.frame, *window)) {
      // Reached only when the window's rectangle is known and has a size, since otherwise nothing
      // can be said to lie outside it.
      selection.leaveOut(i, LeftOut::offWindow);
    } else if (options.interactiveOnly && !interactive(element, common)) {
      selection.leaveOut(i, LeftOut::notInteractive);
    } else if (!options.query.empty() && !matches(element, options.query)) {
      selection.leaveOut(i, LeftOut::noMatch);
    }
  }
  // Each shown element is indented one level below its nearest shown
  // ancestor; parents come before their children in the list.
  for (std::size_t i = 0; i < elements.size(); ++i) {
    int parent = elements[i].parent;
    if (parent < 0 || i == root) continue;
    auto p = static_cast<std::size_t>(parent);
    // Reads the parent's level, which must be final by now. Under a shown root at level 0, a
    // left-out group gets level 1, and a button in that group gets 1 + 0 = 1, as if it stood
    // directly under the root.
    selection.level[i] = selection.level[p] + (selection.shown(p) ? 1 : 0);
  }
  return selection;
}

}  // namespace Mcp
