/*
 * Checks which program paths count as KWin itself and which only as a part of the desktop, then
 * looks up the programs of real process ids and asks a bus without a link for KWin. The path
 * checks are static and take plain strings, so they need no running desktop.
 */
#include "platform/wayland/kwin/bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(KWinProgramTest, KnowsKWinAndTheDesktopsOwnPartsByTheirProgram) {
  struct Case {
    const char* path;
    bool kwin;
    bool desktop;
  };
  // The bare name is a desktop part but not KWin, which takes a full path. Endings such as .evil
  // or x match neither, so a prefix match would be wrong.
  const Case cases[] = {
      {"/usr/bin/kwin_wayland", true, true},
      {"/tmp/tmp.x/kwin_wayland", true, true},  // the tests' copy
      {"/usr/bin/kwin_wayland (deleted)", true, true},
      {"kwin_wayland", false, true},
      {"/usr/bin/kwin_wayland_wrapper", false, true},
      {"/usr/bin/kwin_x11", false, true},
      {"/usr/bin/plasmashell", false, true},
      {"/usr/bin/Xwayland", false, true},
      {"/usr/bin/kwin_wayland.evil", false, false},
      {"/home/a/kwin_waylandx", false, false},
      {"/usr/bin/kwrite", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KWinProgram::isKWin(c.path), c.kwin);
    EXPECT_EQ(KWinProgram::isDesktopPart(c.path), c.desktop);
  }
  EXPECT_EQ(KWinProgram::withoutDeleted("/a/b (deleted)"), "/a/b");
  // With nothing in front of it, the suffix is kept rather than cut to an empty path.
  EXPECT_EQ(KWinProgram::withoutDeleted(" (deleted)"), " (deleted)");
  EXPECT_EQ(KWinProgram::withoutDeleted("/a/b"), "/a/b");
}

TEST(KWinProgramTest, ReadsAProcessProgram) {
  // The test's own process surely exists, whereas 0 and -1 name no single process.
  EXPECT_FALSE(KWinProgram::of(getpid()).empty());
  EXPECT_EQ(KWinProgram::of(0), "");
  EXPECT_EQ(KWinProgram::of(-1), "");
}

TEST(KWinBusTest, WithoutABusThereIsNoKWin) {
  KWinBus bus("");
  const auto soon = KWinBus::Clock::now() + std::chrono::milliseconds(100);
  EXPECT_EQ(bus.link(soon), nullptr);
  EXPECT_FALSE(bus.kwin(soon));
}

}  // namespace
