// The accessibility adapter against hostile apps (hostile_atspi_app.py) on a
// headless desktop with an accessibility bus: addresses that would run a
// program or lead to another process, trees that reach into other apps,
// apps that answer slowly and trees that fan out. Runs inside
// with-desktop --a11y (the test's emulator).

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "atspi_e2e_support.h"
#include "common/json.h"
#include "fake_platform.h"
#include "hostile_app.h"
#include "inspect/dispatch.h"
#include "platform/x11/framed_accessibility.h"

namespace {

namespace fs = std::filesystem;
using HostileE2e::HostileApp;
using HostileE2e::uniqueName;
using NJson = nlohmann::json;

// The window's walk as the inspection service sees it through the adapter.
std::vector<NJson> walkOf(AtspiAccessibility& accessibility, pid_t pid, bool bulk) {
  auto windows = windowsOf(accessibility, pid);
  if (windows.empty()) return {};
  return adapterWalk(accessibility, windows.front(), 1500, bulk);
}

bool anyTitleContains(const std::vector<NJson>& walk, const std::string& text) {
  for (const NJson& record : walk) {
    if (record["title"].is_string() &&
        record["title"].get<std::string>().find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A "state" or "windows" request as the service answers it, with the real
// adapter and the app listed as a running app; with the time it took.
struct Reply {
  NJson value;
  double seconds = 0;
};
Reply request(AtspiAccessibility& accessibility, const char* method, pid_t pid,
              std::int64_t maxNodes = 400) {
  FakePlatform fakes;
  fakes.apps.add(pid, std::string("org.example.Hostile"), std::string("Hostile"));
  Platform platform{fakes.system, accessibility, fakes.apps, fakes.capture, fakes.identity};
  Json::Document params;
  params.SetObject();
  params.AddMember("pid", Json::Value(static_cast<std::int64_t>(pid)), params.GetAllocator());
  params.AddMember("maxNodes", Json::Value(maxNodes), params.GetAllocator());
  Json::Document out;
  auto start = std::chrono::steady_clock::now();
  Json::Value value = Dispatch::handle(method, params, 1, platform, out.GetAllocator());
  Reply reply;
  reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reply.value = NJson::parse(Json::write(value).value_or("null"));
  return reply;
}

struct AddressCase {
  const char* name;
  std::string address;  // "%s" stands for a file the address must not create
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AtspiHostileAddress : public ::testing::TestWithParam<AddressCase> {};

// Each address would, if followed, create the marker file (unixexec runs a
// shell) or would reach something other than the app. The walk still works,
// over the bus.
TEST_P(AtspiHostileAddress, IsNeverFollowed) {
  std::string marker = fs::temp_directory_path() / uniqueName("quenlor-pwned");
  std::string address = GetParam().address;
  if (auto at = address.find("%s"); at != std::string::npos) address.replace(at, 2, marker);
  HostileApp app({"--address", address});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto walk = walkOf(accessibility, app.pid(), true);
  EXPECT_FALSE(fs::exists(marker)) << "the app's address ran a program";
  std::error_code ignored;
  fs::remove(marker, ignored);
  EXPECT_FALSE(accessibility.lastWalk().peer);
  ASSERT_FALSE(walk.empty());
  EXPECT_EQ(walk.front()["title"], "Hostile window");
  EXPECT_EQ(walk.size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AtspiHostileAddress,
    ::testing::Values(
        AddressCase{"Unixexec", "unixexec:path=/bin/sh,argv1=-c,argv2=touch%20%s"},
        AddressCase{"UnixThenUnixexec",
                    "unix:path=/nonexistent;unixexec:path=/bin/sh,argv1=-c,argv2=touch%20%s"},
        AddressCase{"UnixWithExtraKey",
                    "unix:path=/nonexistent,argv2=x;unixexec:path=/bin/touch,argv1=%s"},
        AddressCase{"Autolaunch", "autolaunch:"}, AddressCase{"Systemd", "systemd:"},
        AddressCase{"NotAnAddress", "unix:path"}),
    [](const auto& info) { return std::string(info.param.name); });

// A tcp: address is never dialled: nothing connects to the listener it names.
TEST(AtspiHostile, TcpAddressIsNeverDialled) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof local;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size), 0);
  HostileApp app({"--address", "tcp:host=127.0.0.1,port=" + std::to_string(ntohs(local.sin_port))});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto walk = walkOf(accessibility, app.pid(), true);
  int accepted = accept(listener, nullptr, nullptr);
  EXPECT_LT(accepted, 0) << "the adapter dialled the app's tcp: address";
  if (accepted >= 0) close(accepted);
  close(listener);
  EXPECT_EQ(walk.size(), 40u);
}

// A unix: socket served by another process (here an impostor that answers
// like an app, with its own tree) is refused: the walk comes from the app.
TEST(AtspiHostile, SocketOfAnotherProcessIsRefused) {
  std::string path = fs::temp_directory_path() / uniqueName("quenlor-impostor");
  HostileApp impostor({"--serve", path, "--name", "Impostor"});
  ASSERT_TRUE(impostor.ok()) << impostor.error();
  HostileApp app({"--address", "unix:path=" + path});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto walk = walkOf(accessibility, app.pid(), true);
  EXPECT_FALSE(accessibility.lastWalk().peer);
  EXPECT_FALSE(anyTitleContains(walk, "Impostor"));
  ASSERT_EQ(walk.size(), 40u);
  EXPECT_EQ(walk.front()["title"], "Hostile window");
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The app's own socket is still used, and gives the same walk as the bus.
TEST(AtspiHostile, OwnSocketIsUsed) {
  HostileApp app({"--serve-own"});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto bulk = walkOf(accessibility, app.pid(), true);
  EXPECT_TRUE(accessibility.lastWalk().peer);
  EXPECT_EQ(bulk, walkOf(accessibility, app.pid(), false));
  EXPECT_EQ(bulk.size(), 40u);
}

// The app's own connections are kept from one walk to the next: the app is
// asked for its address once. When it has closed them since, the walk still
// comes whole (over the bus), and the next one connects afresh.
TEST(AtspiHostile, TheAppsOwnConnectionsAreKeptForTheNextWalk) {
  std::string calls = fs::temp_directory_path() / uniqueName("quenlor-own-calls");
  HostileApp app({"--serve-own", "--drop-own-on-usr1", "--calls", calls});
  ASSERT_TRUE(app.ok()) << app.error();
  auto addressesAsked = [&] {
    std::ifstream in(calls);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("GetApplicationBusAddress") != std::string::npos) ++count;
    }
    return count;
  };
  AtspiAccessibility accessibility;
  const auto first = walkOf(accessibility, app.pid(), true);
  EXPECT_TRUE(accessibility.lastWalk().peer);
  ASSERT_EQ(first.size(), 40u);
  const auto again = walkOf(accessibility, app.pid(), true);
  EXPECT_TRUE(accessibility.lastWalk().peer);
  EXPECT_GT(accessibility.lastWalk().peerMessages, 0u);
  EXPECT_EQ(again, first);
  EXPECT_EQ(addressesAsked(), 1);

  ASSERT_EQ(kill(app.pid(), SIGUSR1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(walkOf(accessibility, app.pid(), true), first);
  EXPECT_EQ(walkOf(accessibility, app.pid(), true), first);
  EXPECT_TRUE(accessibility.lastWalk().peer);
  EXPECT_EQ(addressesAsked(), 2);
  std::error_code ignored;
  fs::remove(calls, ignored);
}

// A "state" of few elements reads them one by one: it never asks for the
// app's whole cache, nor opens connections of its own to the app (it takes
// those a larger walk left), and gives what a larger walk gives first.
TEST(AtspiHostile, ASmallStateFetchesNeitherTheCacheNorNewConnections) {
  std::string calls = fs::temp_directory_path() / uniqueName("quenlor-small-calls");
  HostileApp app({"--serve-own", "--calls", calls});
  ASSERT_TRUE(app.ok()) << app.error();
  auto asked = [&](const std::string& member) {
    std::ifstream in(calls);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find(member) != std::string::npos) ++count;
    }
    return count;
  };
  AtspiAccessibility accessibility;
  Reply small = request(accessibility, "state", app.pid(), 5);
  EXPECT_EQ(asked("GetItems"), 0);
  EXPECT_EQ(asked("GetApplicationBusAddress"), 0);
  EXPECT_FALSE(accessibility.lastWalk().peer);
  EXPECT_EQ(accessibility.lastWalk().cacheItems, 0u);

  Reply large = request(accessibility, "state", app.pid(), 400);
  EXPECT_EQ(asked("GetItems"), 1);
  EXPECT_EQ(asked("GetApplicationBusAddress"), 1);
  ASSERT_EQ(small.value["elements"].size(), 5u);
  ASSERT_GT(large.value["elements"].size(), 5u);
  EXPECT_EQ(small.value["truncated"], true);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(small.value["elements"][i], large.value["elements"][i]) << i;
  }

  // The connections the larger walk opened carry the next small one.
  Reply again = request(accessibility, "state", app.pid(), 5);
  EXPECT_TRUE(accessibility.lastWalk().peer);
  EXPECT_EQ(asked("GetItems"), 1);
  EXPECT_EQ(again.value["elements"], small.value["elements"]);
  std::error_code ignored;
  fs::remove(calls, ignored);
}

// The bus is asked for each app's process once: it never gives an app's
// unique name to another connection. An app that appears later is asked for.
TEST(AtspiHostile, EachAppsProcessIsAskedOfTheBusOnce) {
  HostileApp app({});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  ASSERT_FALSE(windowsOf(accessibility, app.pid()).empty());
  auto sent = accessibility.busMessages();
  (void)accessibility.application(app.pid());
  EXPECT_EQ(accessibility.busMessages() - sent, 1u);  // the registry's list alone

  HostileApp later({"--name", "Later"});
  ASSERT_TRUE(later.ok()) << later.error();
  sent = accessibility.busMessages();
  (void)accessibility.application(later.pid());
  EXPECT_EQ(accessibility.busMessages() - sent, 2u);  // and the new app's process
  auto windows = windowsOf(accessibility, later.pid());
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(valueJson(accessibility.attribute(windows.front(), Attr::Title)), "Later window");
}

// Objects of another app listed as the app's windows or children (another
// app's window, the registry's root, which holds every app) are never read.
TEST(AtspiHostile, TreeNeverReachesIntoAnotherApp) {
  std::string calls = fs::temp_directory_path() / uniqueName("quenlor-victim-calls");
  HostileApp victim({"--name", "Victim", "--calls", calls});
  ASSERT_TRUE(victim.ok()) << victim.error();
  HostileApp app({"--foreign", victim.busName() + ":/w", "--foreign",
                  "org.a11y.atspi.Registry:/org/a11y/atspi/accessible/root"});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  EXPECT_EQ(windowsOf(accessibility, app.pid()).size(), 1u);
  for (bool bulk : {true, false}) {
    auto walk = walkOf(accessibility, app.pid(), bulk);
    EXPECT_EQ(walk.size(), 40u) << "bulk " << bulk;
    EXPECT_FALSE(anyTitleContains(walk, "Victim")) << "bulk " << bulk;
  }
  Reply state = request(accessibility, "state", app.pid());
  EXPECT_EQ(state.value["elements"].size(), 40u);
  EXPECT_EQ(state.value["title"], "Hostile window");
  Reply list = request(accessibility, "windows", app.pid());
  EXPECT_EQ(list.value.size(), 1u);
  // The victim's window was never asked anything.
  std::ifstream in(calls);
  for (std::string line; std::getline(in, line);) {
    EXPECT_NE(line.rfind("/w", 0), 0u) << "the victim was asked: " << line;
  }
  std::error_code ignored;
  fs::remove(calls, ignored);
}

// An app that answers every call after 1.5 s (under the per-call timeout,
// each call on its own) holds a request no longer than its time limit:
// "state" returns what it has, marked truncated.
// Browsers list hidden popups as showing windows of their own. A window with
// no X11 window on screen is not listed while its app has X11 windows; an app
// with none (nothing on X11 to tell) keeps all its windows.
TEST(AtspiHostile, AWindowWithNoX11WindowOnScreenIsNotListed) {
  for (bool x11 : {true, false}) {
    SCOPED_TRACE(x11 ? "with an X11 window" : "without X11 windows");
    std::vector<std::string> options{"--popup"};
    if (x11) options.emplace_back("--x11");
    HostileApp app(options);
    ASSERT_TRUE(app.ok()) << app.error();
    X11FramedAccessibility framed(std::make_unique<AtspiAccessibility>());
    std::vector<std::string> titles;
    for (const ElementRef& window : windowsOf(framed, app.pid())) {
      titles.push_back(valueJson(framed.attribute(window, Attr::Title)).dump());
    }
    if (x11) {
      EXPECT_EQ(titles, std::vector<std::string>{"\"Hostile window\""});
    } else {
      EXPECT_EQ(titles, (std::vector<std::string>{"\"Hostile window\"", "\"Hostile popup\""}));
    }
  }
}

TEST(AtspiHostile, SlowAppIsCutAtTheRequestDeadline) {
  HostileApp app({"--delay", "1.5"});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  Reply state = request(accessibility, "state", app.pid());
  std::printf("state against the slow app: %.2f s, %zu elements\n", state.seconds,
              state.value["elements"].size());
  EXPECT_EQ(state.value["truncated"], true);
  ASSERT_FALSE(state.value["elements"].empty());
  EXPECT_EQ(state.value["elements"][0]["index"], 0);
  EXPECT_EQ(state.value["elements"][0]["depth"], 0);
  Reply windows = request(accessibility, "windows", app.pid());
  std::printf("windows against the slow app: %.2f s\n", windows.seconds);
  EXPECT_TRUE(windows.value.is_array());
}

// An app whose cache has two objects name each other as parent: the walk
// follows the loop no further than the depth limit and the budget, and ends.
TEST(AtspiHostile, ALoopInTheCacheEndsAtTheBudget) {
  HostileApp app({"--cache-cycle"});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  Reply state = request(accessibility, "state", app.pid(), 200);
  EXPECT_EQ(state.value["title"], "Hostile window");
  EXPECT_GT(accessibility.lastWalk().cacheChildLists, 0u) << "the cache was not used";
  std::printf("state with a loop in the cache: %.2f s, %zu elements, truncated %s\n", state.seconds,
              state.value["elements"].size(), state.value["truncated"].dump().c_str());
  EXPECT_LE(state.value["elements"].size(), 200u);
}

long peakRssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// An app whose every element lists thousands of children: one "state" of
// the largest budget stays under 100 MB at its peak, and lists at most the
// budget.
TEST(AtspiHostile, FanOutStaysWithinTheMemoryBound) {
  HostileApp app({"--fanout", "3000"});
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  long before = peakRssKb();
  Reply state = request(accessibility, "state", app.pid(), 1500);
  long peak = peakRssKb();
  std::printf("fan-out state: %.2f s, %zu elements, truncated %s, peak RSS %ld kB (%ld before)\n",
              state.seconds, state.value["elements"].size(),
              state.value["truncated"].dump().c_str(), peak, before);
  EXPECT_LE(state.value["elements"].size(), 1500u);
  EXPECT_EQ(state.value["truncated"], true);
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 100L * 1024);
}

}  // namespace
