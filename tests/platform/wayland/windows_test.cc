// The windows of a Wayland session during one request: which processes are
// native clients, which compositor window an accessible window is, and the
// kind of session.
#include "platform/wayland/windows.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/linux/session.h"

namespace {

class FakeSource final : public CompositorSource {
 public:
  std::optional<std::vector<CompositorWindow>> windows() override {
    ++asked;
    return list;
  }
  std::optional<std::vector<CompositorWindow>> list;
  int asked = 0;
};

CompositorWindow window(std::int32_t pid, const char* title, double width, double height,
                        double x = 0, bool xwayland = false) {
  CompositorWindow w;
  w.pid = pid;
  w.title = title;
  w.content = {x, 0, width, height};
  w.xwayland = xwayland;
  return w;
}

std::optional<double> chosen(const std::vector<CompositorWindow>& windows, const char* title,
                             std::int32_t width, std::int32_t height) {
  auto found = WaylandWindows::choose(windows, title, width, height);
  if (!found) return std::nullopt;
  return found->content.x;
}

TEST(WaylandWindowsTest, MatchesByTitleThenSize) {
  std::vector<CompositorWindow> windows{
      window(1, "Main", 400, 300, 1), window(1, "Other", 400, 300, 2),
      window(1, "Main", 200, 100, 3), window(1, "Tool", 640, 480, 4)};
  EXPECT_EQ(chosen(windows, "Other", 1, 1), 2);                  // title, whatever the size
  EXPECT_EQ(chosen(windows, "Gone", 640, 480), 4);               // no such title: size
  EXPECT_EQ(chosen(windows, "", 640, 480), 4);                   // no title: size
  EXPECT_EQ(chosen(windows, "Main", 200, 100), 3);               // two of that title: size
  EXPECT_EQ(chosen(windows, "Gone", 400, 300), std::nullopt);    // two of that size
  EXPECT_EQ(chosen({window(1, "Only", 5, 5, 9)}, "", 1, 1), 9);  // no name: the only one
  EXPECT_EQ(chosen({window(1, "Only", 5, 5, 9)}, "Else", 1, 1), std::nullopt);
  EXPECT_EQ(chosen({}, "Main", 400, 300), std::nullopt);
}

TEST(WaylandWindowsTest, AsksTheCompositorOncePerRequest) {
  auto source = std::make_unique<FakeSource>();
  FakeSource& fake = *source;
  fake.list =
      std::vector<CompositorWindow>{window(1, "A", 10, 10), window(2, "X", 10, 10, 0, true)};
  WaylandWindows windows(std::move(source), nullptr);
  EXPECT_TRUE(windows.native(1));
  EXPECT_FALSE(windows.native(2));  // an Xwayland client keeps the X11 rules
  EXPECT_FALSE(windows.native(3));  // unknown to the compositor
  EXPECT_TRUE(windows.match(1, "A", 10, 10));
  EXPECT_FALSE(windows.match(2, "X", 10, 10));  // Xwayland windows are never matched here
  EXPECT_EQ(fake.asked, 1);
  windows.newRequest();
  fake.list.reset();  // the compositor stopped answering
  EXPECT_FALSE(windows.native(1));
  EXPECT_FALSE(windows.match(1, "A", 10, 10));
  EXPECT_EQ(fake.asked, 2);
}

TEST(WaylandWindowsTest, WithoutASourceNativeMeansNoX11Window) {
  WaylandWindows windows(nullptr, [](std::int32_t pid) { return pid == 7; });
  EXPECT_FALSE(windows.hasSource());
  EXPECT_FALSE(windows.native(7));
  EXPECT_TRUE(windows.native(8));
  EXPECT_FALSE(windows.native(0));
  EXPECT_FALSE(windows.windows());
}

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

TEST(WaylandWindowsTest, XwaylandOwnersComeFromTheX11Side) {
  auto source = std::make_unique<FakeSource>();
  // The compositor believes the claimed pid 2; the X server knows better.
  source->list =
      std::vector<CompositorWindow>{window(1, "A", 10, 10), window(2, "X", 10, 10, 0, true)};
  WaylandWindows windows(std::move(source), nullptr, [](std::vector<CompositorWindow>& list) {
    for (CompositorWindow& w : list) {
      if (w.xwayland) w.pid = 3;
    }
  });
  ASSERT_TRUE(windows.windows());
  EXPECT_EQ((*windows.windows())[0].pid, 1);
  EXPECT_EQ((*windows.windows())[1].pid, 3);
}

}  // namespace
