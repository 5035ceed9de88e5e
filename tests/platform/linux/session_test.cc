// The kind of desktop session, decided from the environment and from who
// serves the sockets it names.
#include "platform/linux/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "platform/wayland/gnome/shell_service.h"

namespace {

// Every socket is served by this process's user.
std::optional<uid_t> ours(const std::string&) { return getuid(); }

// A user that is neither ours nor root.
uid_t foreignUser() { return getuid() == 4321 ? 4322 : 4321; }

// Stands in for a compositor's window source. The tests look only at whether a source was chosen,
// so it has no windows to report.
class EmptySource final : public CompositorSource {
 public:
  std::optional<std::vector<CompositorWindow>> windows() override { return std::nullopt; }
};

// Runs detection with an environment reader, a socket owner lookup and a sway probe, and no
// further callbacks. Whatever is not recognised as X11 or sway therefore ends as WaylandOther.
TEST(WaylandSessionTest, TellsTheKindOfSessionFromTheEnvironment) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> environment;
    bool swayAnswers;
    SessionKind kind;
  };
  // Some rows let the sway probe say yes and still expect another kind. Without a Wayland display,
  // SWAYSOCK does not count, and a relative socket path is not accepted although something would
  // answer. WAYLAND_SOCKET alone is enough to make it a Wayland session.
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
          // An unset variable is given as an empty string, so detection sees no difference between
          // unset and empty.
          auto it = c.environment.find(name);
          return it == c.environment.end() ? std::string() : it->second;
        },
        ours,
        [&c, &probed](const std::string& path) {
          probed.push_back(path);
          return c.swayAnswers;
        });
    EXPECT_EQ(session.kind, c.kind);
    // Of the kinds in this table, only the one where sway answered comes with a window source.
    EXPECT_EQ(session.compositor != nullptr, c.kind == SessionKind::WaylandWlroots);
    EXPECT_EQ(session.distrusted, "");
    if (c.kind == SessionKind::X11) {
      // On X11 the sway socket must not even be contacted, although SWAYSOCK is set in that row.
      EXPECT_TRUE(probed.empty());
    }
  }
}

// The kind and the window source are separate results: the screencopy global alone decides the
// kind here, and no source comes with it.
TEST(WaylandSessionTest, AScreencopyGlobalMakesAWlrootsSessionWithoutAWindowSource) {
  int screencopyAsked = 0;
  // SWAYSOCK is left unset, so the sway probe below, which would say yes to any path, does not
  // make this a sway session.
  auto env = [](const char* name) {
    return std::string(name) == "WAYLAND_DISPLAY" ? std::string("wayland-1") : std::string();
  };
  auto session = WaylandSession::detect(
      env, ours, [](const std::string&) { return true; },
      [&screencopyAsked] {
        ++screencopyAsked;
        return true;
      });
  EXPECT_EQ(session.kind, SessionKind::WaylandWlroots);
  EXPECT_EQ(session.compositor, nullptr);
  // The question is put exactly once per detection.
  EXPECT_EQ(screencopyAsked, 1);
  auto other = WaylandSession::detect(
      env, ours, [](const std::string&) { return true; }, [] { return false; });
  EXPECT_EQ(other.kind, SessionKind::WaylandOther);
}

// A socket that another user serves could make up any window list or any
// screen: the session then has no window source, and says why.
TEST(WaylandSessionTest, SocketsOfAnotherUserAreNotBelieved) {
  // WAYLAND_DISPLAY is a bare name and is completed with XDG_RUNTIME_DIR, giving
  // /run/user/1000/wayland-1, the path used in the owners below. SWAYSOCK is already absolute.
  const std::map<std::string, std::string> environment{{"WAYLAND_DISPLAY", "wayland-1"},
                                                       {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                                       {"SWAYSOCK", "/run/user/1000/sway.sock"}};
  auto env = [&environment](const char* name) {
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
  };
  struct Case {
    const char* label;
    std::map<std::string, uid_t> owners;  // by path; absent: cannot be reached
    SessionKind kind;
    bool sway;
    std::string distrusted;
  };
  // The expected messages name the same user number that the owner lookup returns.
  const std::string foreign = std::to_string(foreignUser());
  // Root is accepted like our own user. A foreign Wayland socket rules out sway as well, even when
  // sway's own socket is ours. An owner that cannot be found out is not the same as a foreign one:
  // the last row has no Wayland owner, yet sway is used and nothing is reported.
  const Case cases[] = {
      {"both ours",
       {{"/run/user/1000/wayland-1", getuid()}, {"/run/user/1000/sway.sock", getuid()}},
       SessionKind::WaylandWlroots,
       true,
       ""},
      {"both root's",
       {{"/run/user/1000/wayland-1", 0}, {"/run/user/1000/sway.sock", 0}},
       SessionKind::WaylandWlroots,
       true,
       ""},
      {"the Wayland socket another user's",
       {{"/run/user/1000/wayland-1", foreignUser()}, {"/run/user/1000/sway.sock", getuid()}},
       SessionKind::WaylandOther,
       false,
       "The Wayland socket (/run/user/1000/wayland-1) is served by user " + foreign +
           ", neither this helper's user nor root; it is not used."},
      {"sway's socket another user's",
       {{"/run/user/1000/wayland-1", getuid()}, {"/run/user/1000/sway.sock", foreignUser()}},
       SessionKind::WaylandOther,
       false,
       "sway's IPC socket (/run/user/1000/sway.sock) is served by user " + foreign +
           ", neither this helper's user nor root; it is not used."},
      {"the Wayland socket unreachable, sway ours",
       {{"/run/user/1000/sway.sock", getuid()}},
       SessionKind::WaylandWlroots,
       true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> swayAsked;
    int screencopyAsked = 0;
    auto session = WaylandSession::detect(
        env,
        [&c](const std::string& path) -> std::optional<uid_t> {
          auto it = c.owners.find(path);
          // A path missing from the row counts as unreachable, which is reported as no owner at
          // all and not as some other user.
          if (it == c.owners.end()) return std::nullopt;
          return it->second;
        },
        [&swayAsked](const std::string& path) {
          // The probe would say yes to any path, so a row without sway shows that the owner check
          // came first.
          swayAsked.push_back(path);
          return true;
        },
        [&screencopyAsked] {
          ++screencopyAsked;
          // Answering no keeps the row with sway's foreign socket from becoming a wlroots session
          // by way of screencopy.
          return false;
        });
    EXPECT_EQ(session.kind, c.kind);
    EXPECT_EQ(session.compositor != nullptr, c.sway);
    EXPECT_EQ(session.distrusted, c.distrusted);
    // Nothing is asked of a socket that is not believed.
    if (!c.sway) {
      EXPECT_TRUE(swayAsked.empty());
    }
  }
}

// Finding the shell's service makes the session GNOME; the extension decides only whether there is
// a window source.
TEST(WaylandSessionTest, GnomeShellOnTheBusMakesAGnomeSession) {
  auto env = [](const char* name) {
    return std::string(name) == "WAYLAND_DISPLAY" ? std::string("wayland-0") : std::string();
  };
  auto noSway = [](const std::string&) { return false; };
  int screencopyAsked = 0;
  // Would say yes if asked, which would give a wlroots session. The zero count after the loop
  // shows the shell is looked for first.
  auto screencopy = [&screencopyAsked] {
    ++screencopyAsked;
    return true;
  };
  // The shell with our extension: its window source; without it, the
  // shell's session all the same, with no source (the fallback).
  for (bool extension : {true, false}) {
    SCOPED_TRACE(extension);
    auto session = WaylandSession::detect(env, ours, noSway, screencopy, [extension] {
      GnomeFound found;
      // A non-null service is what marks the shell as found. Nothing listens at the address, and
      // the test needs only the object.
      found.service = std::make_shared<GnomeShellService>("unix:path=/nonexistent");
      found.extension = extension;
      return found;
    });
    EXPECT_EQ(session.kind, SessionKind::WaylandGnome);
    EXPECT_EQ(session.compositor != nullptr, extension);
    // The service is handed on in both cases, so it stays available without the extension too.
    EXPECT_NE(session.gnome, nullptr);
  }
  EXPECT_EQ(screencopyAsked, 0);
  // No shell on the bus: as before.
  auto other = WaylandSession::detect(env, ours, noSway, screencopy, [] { return GnomeFound{}; });
  EXPECT_EQ(other.kind, SessionKind::WaylandWlroots);
  // A default GnomeFound has no service, so detection goes on to screencopy. The count goes from 0
  // to 1 here, none of it from the loop.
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
      ours, [](const std::string&) { return true; }, nullptr,
      [&asked] {
        asked = true;
        return GnomeFound{};
      });
  EXPECT_EQ(sway.kind, SessionKind::WaylandWlroots);
  // The order matters: once sway has answered, the bus callback is not called at all.
  EXPECT_FALSE(asked);
}

// Fixes the order of the questions by counting the calls. The GNOME callback is null throughout,
// which leaves that step out.
TEST(WaylandSessionTest, KWinIsAskedAfterSwayAndBeforeScreencopy) {
  // SWAYSOCK is set in all three detections, so only the probe's answer decides whether sway is
  // taken.
  auto env = [](const char* name) {
    if (std::string(name) == "WAYLAND_DISPLAY") return std::string("wayland-1");
    if (std::string(name) == "SWAYSOCK") return std::string("/run/sway.sock");
    return std::string();
  };
  int kwinAsked = 0;
  int screencopyAsked = 0;
  // The return type is spelled out because the lambda would otherwise return a pointer to
  // EmptySource and not to its base class.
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
      env, ours, [](const std::string&) { return true; }, screencopy, nullptr, kwin);
  EXPECT_EQ(sway.kind, SessionKind::WaylandWlroots);
  // Still zero, so the count of 1 further down comes from the second detection alone.
  EXPECT_EQ(kwinAsked, 0);
  // KWin on the bus: its source, and the screencopy global is not asked.
  auto plasma = WaylandSession::detect(
      env, ours, [](const std::string&) { return false; }, screencopy, nullptr, kwin);
  EXPECT_EQ(plasma.kind, SessionKind::WaylandKWin);
  EXPECT_NE(plasma.compositor, nullptr);
  EXPECT_EQ(kwinAsked, 1);
  EXPECT_EQ(screencopyAsked, 0);
  // No KWin: on to the screencopy global.
  auto other = WaylandSession::detect(
      env, ours, [](const std::string&) { return false; }, screencopy, nullptr,
      []() -> std::unique_ptr<CompositorSource> { return nullptr; });
  // A null source means KWin was not found, and the search goes on instead of ending as
  // WaylandOther.
  EXPECT_EQ(other.kind, SessionKind::WaylandWlroots);
  EXPECT_EQ(screencopyAsked, 1);
}

}  // namespace
