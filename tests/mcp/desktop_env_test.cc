// Finding the desktop session when the MCP client gave none: only this
// user's own runtime directory and sockets count, and what cannot be found
// becomes a remedy the model can pass on.
#include "desktop_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds a throwaway runtime root and X socket directory under /tmp, fills them with Unix sockets,
// and hands them with a made-up environment to Mcp::findDesktop. SetUp sets places and runtime; a
// test then adds sockets and variables, calls find(), and compares the variables it added, the
// display, the bus and the problem text. Sockets and variables must be in place before find()
// runs, since it reads both at that moment. The last test checks only how a socket path is written
// as a bus address.
class DesktopEnvTest : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qmcp-env-XXXXXX";
    // mkdtemp writes the real name over the six X's, so pattern must be a writable array and is
    // copied to top_ only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    top_ = pattern;
    places.uid = ::getuid();
    places.runtimeRoot = top_ + "/run";
    places.xSockets = top_ + "/x11";
    runtime = places.runtimeRoot + "/" + std::to_string(places.uid);
    fs::create_directories(runtime);
    fs::create_directories(places.xSockets);
    ::chmod(runtime.c_str(), 0700);
  }
  void TearDown() override { fs::remove_all(top_); }

  // bind() creates the socket file, and closing the descriptor leaves it there with nobody
  // listening. A test therefore shows what is decided from the file itself, not from a connection.
  static void socketAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less keeps one zero byte at the end of the path, because address starts out all
    // zero.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
  }

  Mcp::Desktop find() {
    return Mcp::findDesktop(
        [this](const char* name) -> std::optional<std::string> {
          auto it = environment.find(name);
          // A name missing from the map is given as nullopt, which keeps "not set" apart from "set
          // to an empty text".
          return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        places);
  }
  // As a map the result compares whatever order the variables were found in.
  static std::map<std::string, std::string> found(const Mcp::Desktop& desktop) {
    return {desktop.found.begin(), desktop.found.end()};
  }

  std::string top_;
  std::string runtime;
  Mcp::DesktopPlaces places;
  std::map<std::string, std::string> environment{{"HOME", "/nonexistent"}, {"PATH", "/usr/bin"}};
};

TEST_F(DesktopEnvTest, ThisUsersOwnSessionIsFound) {
  socketAt(runtime + "/bus");
  socketAt(runtime + "/wayland-1");
  socketAt(runtime + "/wayland-0");
  std::ofstream(runtime + "/wayland-0.lock") << "";
  // The name carries the pid of this test, a process sure to be running while find() looks.
  socketAt(runtime + "/sway-ipc." + std::to_string(places.uid) + "." + std::to_string(::getpid()) +
           ".sock");
  socketAt(places.xSockets + "/X3");
  socketAt(places.xSockets + "/X1");
  Mcp::Desktop desktop = find();
  // The lowest number wins, not the first created: wayland-0 over wayland-1, and :1 over :3. The
  // .lock file beside wayland-0 is not taken for a display.
  EXPECT_EQ(found(desktop), (std::map<std::string, std::string>{
                                {"XDG_RUNTIME_DIR", runtime},
                                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus"},
                                {"WAYLAND_DISPLAY", "wayland-0"},
                                {"SWAYSOCK", runtime + "/sway-ipc." + std::to_string(places.uid) +
                                                 "." + std::to_string(::getpid()) + ".sock"},
                                {"DISPLAY", ":1"}}));
  // Both kinds of display were found, and the Wayland one is reported.
  EXPECT_EQ(desktop.display, "WAYLAND_DISPLAY=wayland-0");
  EXPECT_EQ(desktop.bus, "unix:path=" + runtime + "/bus");
  EXPECT_EQ(desktop.problem, "");
}

TEST_F(DesktopEnvTest, WhatTheEnvironmentNamesIsKept) {
  socketAt(runtime + "/bus");
  socketAt(places.xSockets + "/X0");
  environment["DISPLAY"] = ":7";
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:abstract=/tmp/dbus-x";
  Mcp::Desktop desktop = find();
  // Only the runtime directory is added: the helper looks for its sockets there.
  EXPECT_EQ(found(desktop), (std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime}}));
  EXPECT_EQ(desktop.display, "DISPLAY=:7");
  EXPECT_EQ(desktop.bus, "unix:abstract=/tmp/dbus-x");
  EXPECT_EQ(desktop.problem, "");
}

TEST_F(DesktopEnvTest, WhatIsNotThisUsersOwnIsPassedOver) {
  struct Case {
    const char* what;
    // Takes the fixture by its base type, which is why the fixture's members are public: a derived
    // test cannot reach protected members through a base reference.
    std::function<void(DesktopEnvTest&)> prepare;
    std::map<std::string, std::string> found;
  };
  const Case cases[] = {
      {"a runtime directory open to others",
       [](DesktopEnvTest& t) {
         socketAt(t.runtime + "/bus");
         ::chmod(t.runtime.c_str(), 0755);
       },
       {}},
      {"a bus that is a link, an X socket that is a file",
       [](DesktopEnvTest& t) {
         // The link leads to a real socket of this user, so only its being a link can rule it out.
         socketAt(t.top_ + "/elsewhere");
         fs::create_symlink(t.top_ + "/elsewhere", t.runtime + "/bus");
         std::ofstream(t.places.xSockets + "/X0") << "";
       },
       {{"XDG_RUNTIME_DIR", ""}}},
      {"another user's places",
       [](DesktopEnvTest& t) {
         socketAt(t.places.xSockets + "/X0");
         // The directory for uid + 1 exists but is still owned by the user running the test, so
         // the owner and the uid looked for differ.
         t.places.uid += 1;
         fs::create_directories(t.places.runtimeRoot + "/" + std::to_string(t.places.uid));
       },
       {}},
      {"an X authority that is no file of the user's",
       [](DesktopEnvTest& t) {
         socketAt(t.places.xSockets + "/X2");
         // XAUTHORITY names a directory here, and that alone keeps the otherwise good X2 from
         // being used.
         t.environment["XAUTHORITY"] = t.top_;
       },
       {{"XDG_RUNTIME_DIR", ""}}},
      {"a runtime directory named that is open to others",
       [](DesktopEnvTest& t) {
         socketAt(t.runtime + "/bus");
         socketAt(t.runtime + "/wayland-0");
         ::chmod(t.runtime.c_str(), 0755);
         t.environment["XDG_RUNTIME_DIR"] = t.runtime;
       },
       {}},
  };
  for (const Case& c : cases) {
    // gtest has already run SetUp once, so each case first clears the earlier directory. SetUp
    // also puts back places.uid, which one case changes, but not the environment, which is reset
    // separately.
    TearDown();
    SetUp();
    environment = {{"HOME", "/nonexistent"}};
    c.prepare(*this);
    Mcp::Desktop desktop = find();
    std::map<std::string, std::string> expected = c.found;
    // Each case gets a new temporary directory, so the table can only mark that the variable is
    // expected; its value is filled in here.
    if (expected.count("XDG_RUNTIME_DIR")) expected["XDG_RUNTIME_DIR"] = runtime;
    EXPECT_EQ(found(desktop), expected) << c.what;
    EXPECT_EQ(desktop.display, "") << c.what;
    EXPECT_EQ(desktop.bus, "") << c.what;
    EXPECT_NE(desktop.problem.find("no display (DISPLAY or WAYLAND_DISPLAY) and no session bus "
                                   "(DBUS_SESSION_BUS_ADDRESS)"),
              std::string::npos)
        << c.what << ": " << desktop.problem;
    EXPECT_NE(desktop.problem.find("\"env\""), std::string::npos) << c.what;
  }
}

TEST_F(DesktopEnvTest, TheRemedyNamesWhatIsMissing) {
  environment["DISPLAY"] = ":0";
  Mcp::Desktop desktop = find();
  // rfind from position 0 can match only at the very start, so 0 means the text begins this way.
  // Only the bus is named as missing, since DISPLAY is set.
  EXPECT_EQ(desktop.problem.rfind("The desktop session was not found: this server was started "
                                  "with no session bus (DBUS_SESSION_BUS_ADDRESS), and none of "
                                  "this user's own was found in " +
                                      runtime + " or " + places.xSockets,
                                  0),
            0u)
      << desktop.problem;
}

TEST(BusAddressTest, SocketPathsAreEscaped) {
  EXPECT_EQ(Mcp::busAddress("/run/user/1000/bus"), "unix:path=/run/user/1000/bus");
  // Each escaped byte becomes % and two lower-case hex digits, as the comma, 0x2c, becomes %2c;
  // the slashes stay.
  EXPECT_EQ(Mcp::busAddress("/tmp/a b,c;d=e"), "unix:path=/tmp/a%20b%2cc%3bd%3de");
}

}  // namespace
