/*
 * Decides whether the window meant by a pid and a title is minimised, using the iconic flag of a
 * fresh window snapshot. Where the candidates leave doubt the answer is absent, not false.
 */
#include "platform/x11/window_state.h"

#include "platform/x11/display_connection.h"
#include "platform/x11/window_reader.h"

namespace X11WindowState {
namespace {

// Two windows titled "Notes", one minimised and one not, give no answer; if both are minimised the
// answer is true.
std::optional<bool> agreed(const std::vector<const ClientWindow*>& windows) {
  if (windows.empty()) return std::nullopt;
  bool first = windows.front()->iconic;
  for (const ClientWindow* window : windows) {
    if (window->iconic != first) return std::nullopt;
  }
  return first;
}

}  // namespace

std::optional<bool> minimisedOf(const std::vector<ClientWindow>& windows, std::int32_t pid,
                                const std::optional<std::string>& title) {
  if (pid <= 0) return std::nullopt;
  std::vector<const ClientWindow*> owned;
  std::vector<const ClientWindow*> titled;
  for (const ClientWindow& window : windows) {
    if (window.pid != pid || !AppFacts::ordinary(window)) continue;
    owned.push_back(&window);
    if (title && !title->empty() && window.title == title) titled.push_back(&window);
  }
  if (!titled.empty()) return agreed(titled);
  // Reached when no title matched. With two or more windows there is no telling which is meant, so
  // nothing is returned.
  if (owned.size() == 1) return owned.front()->iconic;
  return std::nullopt;
}

std::optional<bool> minimised(std::int32_t pid, const std::optional<std::string>& title) {
  // Repeats the test in minimisedOf to avoid opening a connection for a pid that cannot match.
  if (pid <= 0) return std::nullopt;
  X11DisplayConnection connection;
  if (!connection.display()) return std::nullopt;
  return minimisedOf(X11Windows::read(connection.display()).windows, pid, title);
}

}  // namespace X11WindowState
