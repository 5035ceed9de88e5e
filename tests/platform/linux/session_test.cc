// The kind of desktop session, told from the environment and the probes.
#include "platform/linux/session.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/wayland/gnome/shell_service.h"

namespace {

TEST(WaylandSessionTest, TellsTheKindOfSessionFromTheEnvironment) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> environment;
    bool swayAnswers;
    SessionKind kind;
  };
  const Case cases[] = {
      {"no Wayland display",
       {{"DISPLAY", ":0"}, {"SWAYSOCK", "/run/sway.sock"}},
       true,
       SessionKind::X11},
      {"sway answering",
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/sway.sock"}},
       true,
       SessionKind::WaylandWlroots},
      {"sway socket dead",
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/sway.sock"}},
       false,
       SessionKind::WaylandOther},
      {"relative socket path",
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "sway.sock"}},
       true,
       SessionKind::WaylandOther},
      {"another compositor",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}},
       true,
       SessionKind::WaylandOther},
      {"socket handed over", {{"WAYLAND_SOCKET", "5"}}, true, SessionKind::WaylandOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> probed;
    auto session = WaylandSession::detect(
        [&c](const char* name) {
          auto it = c.environment.find(name);
          return it == c.environment.end() ? std::string() : it->second;
        },
        [&c, &probed](const std::string& path) {
          probed.push_back(path);
          return c.swayAnswers;
        });
    EXPECT_EQ(session.kind, c.kind);
    EXPECT_EQ(session.compositor != nullptr, c.kind == SessionKind::WaylandWlroots);
    if (c.kind == SessionKind::X11) {
      EXPECT_TRUE(probed.empty());
    }
  }
}

TEST(WaylandSessionTest, AScreencopyGlobalMakesAWlrootsSessionWithoutAWindowSource) {
  int screencopyAsked = 0;
  auto env = [](const char* name) {
    return std::string(name) == "WAYLAND_DISPLAY" ? std::string("wayland-1") : std::string();
  };
  auto session = WaylandSession::detect(
      env, [](const std::string&) { return true; },
      [&screencopyAsked] {
        ++screencopyAsked;
        return true;
      });
  EXPECT_EQ(session.kind, SessionKind::WaylandWlroots);
  EXPECT_EQ(session.compositor, nullptr);
  EXPECT_EQ(screencopyAsked, 1);
  auto other = WaylandSession::detect(
      env, [](const std::string&) { return true; }, [] { return false; });
  EXPECT_EQ(other.kind, SessionKind::WaylandOther);
}

TEST(WaylandSessionTest, GnomeShellOnTheBusMakesAGnomeSession) {
  auto env = [](const char* name) {
    return std::string(name) == "WAYLAND_DISPLAY" ? std::string("wayland-0") : std::string();
  };
  auto noSway = [](const std::string&) { return false; };
  int screencopyAsked = 0;
  auto screencopy = [&screencopyAsked] {
    ++screencopyAsked;
    return true;
  };
  // The shell with our extension: its window source; without it, the
  // shell's session all the same, with no source (the fallback).
  for (bool extension : {true, false}) {
    SCOPED_TRACE(extension);
    auto session = WaylandSession::detect(env, noSway, screencopy, [extension] {
      GnomeFound found;
      found.service = std::make_shared<GnomeShellService>("unix:path=/nonexistent");
      found.extension = extension;
      return found;
    });
    EXPECT_EQ(session.kind, SessionKind::WaylandGnome);
    EXPECT_EQ(session.compositor != nullptr, extension);
    EXPECT_NE(session.gnome, nullptr);
  }
  EXPECT_EQ(screencopyAsked, 0);
  // No shell on the bus: as before.
  auto other = WaylandSession::detect(env, noSway, screencopy, [] { return GnomeFound{}; });
  EXPECT_EQ(other.kind, SessionKind::WaylandWlroots);
  EXPECT_EQ(screencopyAsked, 1);
  // sway answering wins, and the bus is not asked.
  bool asked = false;
  auto sway = WaylandSession::detect(
      [](const char* name) {
        const std::string n = name;
        return n == "WAYLAND_DISPLAY" ? std::string("wayland-1")
               : n == "SWAYSOCK"      ? std::string("/run/sway.sock")
                                      : std::string();
      },
      [](const std::string&) { return true; }, nullptr,
      [&asked] {
        asked = true;
        return GnomeFound{};
      });
  EXPECT_EQ(sway.kind, SessionKind::WaylandWlroots);
  EXPECT_FALSE(asked);
}

}  // namespace
