// The kind of desktop session, told from the environment and the probes.
#include "platform/linux/session.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class EmptySource final : public CompositorSource {
 public:
  std::optional<std::vector<CompositorWindow>> windows() override { return std::nullopt; }
};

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

TEST(WaylandSessionTest, KWinIsAskedAfterSwayAndBeforeScreencopy) {
  auto env = [](const char* name) {
    if (std::string(name) == "WAYLAND_DISPLAY") return std::string("wayland-1");
    if (std::string(name) == "SWAYSOCK") return std::string("/run/sway.sock");
    return std::string();
  };
  int kwinAsked = 0;
  int screencopyAsked = 0;
  auto kwin = [&kwinAsked]() -> std::unique_ptr<CompositorSource> {
    ++kwinAsked;
    return std::make_unique<EmptySource>();
  };
  auto screencopy = [&screencopyAsked] {
    ++screencopyAsked;
    return true;
  };
  // sway answering wins; KWin is not asked.
  auto sway = WaylandSession::detect(
      env, [](const std::string&) { return true; }, screencopy, kwin);
  EXPECT_EQ(sway.kind, SessionKind::WaylandWlroots);
  EXPECT_EQ(kwinAsked, 0);
  // KWin on the bus: its source, and the screencopy global is not asked.
  auto plasma = WaylandSession::detect(
      env, [](const std::string&) { return false; }, screencopy, kwin);
  EXPECT_EQ(plasma.kind, SessionKind::WaylandKWin);
  EXPECT_NE(plasma.compositor, nullptr);
  EXPECT_EQ(kwinAsked, 1);
  EXPECT_EQ(screencopyAsked, 0);
  // No KWin: on to the screencopy global.
  auto other = WaylandSession::detect(
      env, [](const std::string&) { return false; }, screencopy,
      []() -> std::unique_ptr<CompositorSource> { return nullptr; });
  EXPECT_EQ(other.kind, SessionKind::WaylandWlroots);
  EXPECT_EQ(screencopyAsked, 1);
}

}  // namespace
