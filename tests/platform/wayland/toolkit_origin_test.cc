// Each toolkit's origin for window-relative extents.
#include "platform/wayland/toolkit_origin.h"

#include <gtest/gtest.h>

namespace {

TEST(WaylandToolkitOriginTest, EachToolkitCountsFromWhereItDraws) {
  struct Case {
    const char* toolkit;
    WindowRect content;
    std::optional<WindowRect> buffer;
    std::int32_t width, height;  // what the toolkit reports for its window
    std::int32_t x, y;           // where its extents count from
  };
  const Case cases[] = {
      // GTK 3 under GNOME (gtk3-widget-factory): the surface with its
      // shadows, as the shell reports it, deeper below than above.
      {"GTK 3, buffer known", {0, 32, 1415, 732}, WindowRect{-26, 9, 1467, 784}, 1467, 784, -26, 9},
      // The same where the compositor tells no buffer: shadows taken as even.
      {"GTK 3, no buffer", {0, 32, 1415, 732}, std::nullopt, 1467, 784, -26, 6},
      // GTK 4 reports its content and counts from it.
      {"GTK 4", {430, 237, 420, 347}, WindowRect{407, 217, 466, 393}, 420, 347, 430, 237},
      // Qt 5 under GNOME draws its title bar inside the content and reports
      // the size below it.
      {"Qt with its own title bar", {0, 32, 326, 293}, std::nullopt, 326, 263, 0, 62},
      {"Qt with borders", {100, 100, 306, 320}, std::nullopt, 300, 290, 103, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toolkit);
    CompositorWindow window;
    window.content = c.content;
    window.buffer = c.buffer;
    const X11ClientWindow placed = WaylandToolkitOrigin::place(window, c.width, c.height, "T");
    EXPECT_EQ(placed.x, c.x);
    EXPECT_EQ(placed.y, c.y);
    EXPECT_EQ(placed.width, static_cast<std::int32_t>(c.content.width));
    EXPECT_EQ(placed.height, static_cast<std::int32_t>(c.content.height));
    EXPECT_EQ(placed.title, "T");
  }
}

}  // namespace
