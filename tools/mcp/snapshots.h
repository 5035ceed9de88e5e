#pragma once
// Window states kept as snapshots, so that a later call can name an element
// of one (root) or ask only for what changed since one (since). Elements of
// two snapshots are matched by their order and what they are (depth, role,
// subrole, title, description): the longest common sequence of equal ones,
// then, between those, elements of the same depth and role in order, which
// have changed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "window_state.h"

namespace Mcp {

struct Snapshot {
  std::uint64_t number = 0;
  WindowState state;      // without its screenshot
  std::size_t bytes = 0;  // about what it takes in memory
};

// For each element of `before`, its position in `after`, or -1 when it is
// gone.
[[nodiscard]] std::vector<int> match(const std::vector<Element>& before,
                                     const std::vector<Element>& after);

// Whether two matched elements differ in what they say or where they are;
// frames are compared relative to their windows' origins, so that a window
// that moved has not changed every element.
[[nodiscard]] bool changed(const Element& before, const std::optional<Frame>& beforeWindow,
                           const Element& after, const std::optional<Frame>& afterWindow);

class SnapshotStore {
 public:
  // At most this many snapshots, and about this many bytes, are kept; the
  // oldest go first.
  static constexpr std::size_t maxSnapshots = 8;
  static constexpr std::size_t maxBytes = 24 * 1024 * 1024;

  // The number the next snapshot kept will have.
  [[nodiscard]] std::uint64_t next() const { return next_; }
  // Keeps state (its screenshot left out) as the next snapshot. Snapshots
  // found before may be gone after.
  void keep(WindowState state);
  // A kept snapshot by number; null when it was never taken or is gone.
  [[nodiscard]] const Snapshot* find(std::uint64_t number) const;
  // The newest kept snapshot of one window of one app.
  [[nodiscard]] const Snapshot* latest(std::int64_t pid, std::int64_t window) const;

 private:
  std::deque<Snapshot> kept_;
  std::size_t bytes_ = 0;
  std::uint64_t next_ = 1;
};

}  // namespace Mcp
