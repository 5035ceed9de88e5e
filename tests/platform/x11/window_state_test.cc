/*
 * Checks how a process's minimised state is read from a list of client windows. One shared list
 * holds several processes, and each case asks about one pid with an optional title. A title match
 * within the process decides first, then its only ordinary window; where neither settles it, the
 * answer is nullopt and not false.
 */
#include "platform/x11/window_state.h"

#include <gtest/gtest.h>

namespace {

// Viewable is set as the opposite of iconic, so no window here is both or neither.
ClientWindow window(std::int32_t pid, const char* title, bool iconic,
                    WindowType type = WindowType::Normal) {
  ClientWindow w;
  w.pid = pid;
  w.type = type;
  w.viewable = !iconic;
  w.iconic = iconic;
  if (title) w.title = title;
  return w;
}

TEST(WindowStateTest, MinimisedIsTheStateOfTheMatchingWindowOfTheProcess) {
  const std::vector<ClientWindow> windows = {
      window(10, "Editor", true),
      window(10, "Find", false),
      window(11, "Editor", false),  // another process's window of the same title
      window(12, "Solo", true),
      window(12, "menu", false, WindowType::Other),  // not a window a person minimises
      window(13, "Twin", true),
      window(13, "Twin", false),
      window(14, "", false),
  };
  struct Case {
    const char* why;
    std::int32_t pid;
    std::optional<std::string> title;
    std::optional<bool> minimised;
  };
  // Pid 10 owns two ordinary windows, so an unmatched title has nothing to fall back on. Pid 12
  // does fall back, since its menu isn't counted.
  const Case cases[] = {
      {"by title", 10, "Editor", true},
      {"by title, shown", 10, "Find", false},
      {"the other process's window", 11, "Editor", false},
      {"no title match and several windows", 10, "Other", std::nullopt},
      {"no title: its only ordinary window", 12, std::nullopt, true},
      {"empty title: its only ordinary window", 12, "", true},
      {"unmatched title: its only ordinary window", 12, "Something", true},
      {"same-titled windows that disagree", 13, "Twin", std::nullopt},
      {"no window of the process", 99, "Editor", std::nullopt},
      {"no pid", 0, "Editor", std::nullopt},
      {"a window without title", 14, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(X11WindowState::minimisedOf(windows, c.pid, c.title), c.minimised) << c.why;
  }
}

}  // namespace
