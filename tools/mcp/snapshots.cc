/*
 * Pairs the elements of two window states, tells whether two elements differ, and stores recent
 * states under growing numbers. match first anchors elements that same finds equal, then pairs
 * what lies between them by depth and role. SnapshotStore adds at the back and evicts from the
 * front, so a pointer from find or latest is good only until keep evicts that snapshot.
 */
#include "snapshots.h"

#include <algorithm>
#include <cstdint>

namespace Mcp {
namespace {

// Also keeps the lengths within the table's 16 bits, which end at 65,535.
constexpr std::size_t maxMatched = 1501;

// Leaves out value and frame, so a text field with new contents can still be an anchor.
bool same(const Element& a, const Element& b) {
  return a.depth == b.depth && a.role == b.role && a.subrole == b.subrole && a.title == b.title &&
         a.description == b.description;
}

std::size_t bytesOf(const Element& e) {
  std::size_t n = sizeof(Element) + e.role.size() + e.subrole.size();
  if (e.title) n += e.title->size();
  if (e.description) n += e.description->size();
  if (const std::string* text = std::get_if<std::string>(&e.value)) n += text->size();
  for (const std::string& action : e.actions) n += sizeof(std::string) + action.size();
  return n;
}

// Moving a window from x 100 to 150 shifts its button from 110 to 160; both give 10, so the move
// alone is no change.
std::optional<Frame> relative(const std::optional<Frame>& frame,
                              const std::optional<Frame>& window) {
  if (!frame || !window) return frame;
  return Frame{frame->x - window->x, frame->y - window->y, frame->w, frame->h};
}

}  // namespace

// Gives for each element of before its index in after, or -1: distinct elements A, B, C against A,
// C give 0, -1, 1.
std::vector<int> match(const std::vector<Element>& before, const std::vector<Element>& after) {
  const std::size_t n = before.size();
  const std::size_t m = after.size();
  std::vector<int> matched(n, -1);
  // Longest common subsequence, by a table of lengths from the ends (at
  // most 1,501 x 1,501 entries of 16 bits: 4.5 MB). Longer lists, which the
  // helper never sends, are only paired up below.
  const bool small = n <= maxMatched && m <= maxMatched;
  std::vector<std::uint16_t> table(small ? (n + 1) * (m + 1) : 0, 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table[i * (m + 1) + j]; };
  // Runs backwards because each entry needs those after it; the spare last row and column stay
  // zero. Longer lists have an empty table and must skip this.
  for (std::size_t i = small ? n : 0; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = same(before[i], after[j]) ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                           : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> anchors;
  for (std::size_t i = 0, j = 0; small && i < n && j < m;) {
    if (same(before[i], after[j])) {
      anchors.emplace_back(i, j);
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  // Between two anchors, elements of the same depth and role, in order: the
  // same element with a new title or description.
  anchors.emplace_back(n, m);
  std::size_t i0 = 0;
  std::size_t j0 = 0;
  for (const auto& [i1, j1] : anchors) {
    std::size_t j = j0;
    for (std::size_t i = i0; i < i1; ++i) {
      // A bounded look ahead keeps this linear however long the lists.
      for (std::size_t k = j; k < j1 && k < j + 64; ++k) {
        if (before[i].depth == after[k].depth && before[i].role == after[k].role) {
          matched[i] = static_cast<int>(k);
          // Moving past k keeps the pairs in order and uses each element of after at most once.
          j = k + 1;
          break;
        }
      }
    }
    // The closing pair (n, m) only ends the last gap and has no slot in matched.
    if (i1 < n) matched[i1] = static_cast<int>(j1);
    i0 = i1 + 1;
    j0 = j1 + 1;
  }
  return matched;
}

bool changed(const Element& before, const std::optional<Frame>& beforeWindow, const Element& after,
             const std::optional<Frame>& afterWindow) {
  return !same(before, after) || before.value != after.value || before.enabled != after.enabled ||
         before.focused != after.focused || before.secure != after.secure ||
         before.actions != after.actions ||
         relative(before.frame, beforeWindow) != relative(after.frame, afterWindow);
}

void SnapshotStore::keep(WindowState state) {
  Snapshot snapshot;
  snapshot.number = next_++;
  // Cleared first, so that the image is neither stored nor counted.
  state.png = {};
  snapshot.state = std::move(state);
  snapshot.bytes = sizeof(Snapshot);
  for (const Element& e : snapshot.state.elements) snapshot.bytes += bytesOf(e);
  bytes_ += snapshot.bytes;
  kept_.push_back(std::move(snapshot));
  // The byte limit alone never evicts the newest snapshot, however large it is.
  while (kept_.size() > maxSnapshots || (bytes_ > maxBytes && kept_.size() > 1)) {
    bytes_ -= kept_.front().bytes;
    kept_.pop_front();
  }
}

const Snapshot* SnapshotStore::find(std::uint64_t number) const {
  for (const Snapshot& snapshot : kept_) {
    if (snapshot.number == number) return &snapshot;
  }
  return nullptr;
}

const Snapshot* SnapshotStore::latest(std::int64_t pid, std::int64_t window) const {
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    // Going from the back finds the newest first; a state without a window is found as window 0.
    if (it->state.pid == pid && it->state.window.value_or(0) == window) return &*it;
  }
  return nullptr;
}

}  // namespace Mcp
