// The helper in a headless KWin session: a Qt 5 and a GTK 3 app on native
// Wayland and a GTK 3 app on Xwayland, against what KWin itself says. Runs
// inside `with-kwin` (the build sets that up); the apps are started once for
// the whole binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "atspi_e2e_support.h"
#include "decoded_png.h"
#include "kwin_e2e_support.h"
#include "platform/wayland/kwin/source.h"
#include "wayland_e2e_support.h"

namespace {

using nlohmann::json;

const char* const kQtTitle = "Qt on KWin";

const json* appOf(const json& apps, pid_t pid) {
  for (const json& app : apps) {
    if (app.value("pid", -1) == pid) return &app;
  }
  return nullptr;
}

class KWinE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(getenv("QUENLOR_KWIN_APPLICATIONS"), nullptr) << "run inside with-kwin";
    qt_ = std::make_unique<AtspiTestApp>(
        std::vector<std::string>{"/usr/bin/env", "QT_QPA_PLATFORM=wayland",
                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "/usr/bin/python3",
                                 QUENLOR_QT5_FIXTURE, kQtTitle},
        1);
    gtk_ = std::make_unique<GtkApp>("org.example.KWinNative", "wayland", false);
    x11_ = std::make_unique<GtkApp>("org.example.KWinX11", "x11", false);
    csd_ = std::make_unique<GtkApp>("org.example.KWinCsd", "wayland", true);
  }
  static void TearDownTestSuite() {
    qt_.reset();
    gtk_.reset();
    x11_.reset();
    csd_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(qt_->ok()) << qt_->error();
    ASSERT_TRUE(gtk_->ok()) << gtk_->error();
    ASSERT_TRUE(x11_->ok()) << x11_->error();
    ASSERT_TRUE(csd_->ok()) << csd_->error();
    ASSERT_TRUE(awaitKWinWindow(qt_->pid(), 10));
    ASSERT_TRUE(awaitKWinWindow(gtk_->pid(), 10));
    ASSERT_TRUE(awaitKWinWindow(x11_->pid(), 10));
    ASSERT_TRUE(awaitKWinWindow(csd_->pid(), 10));
  }

  static std::unique_ptr<AtspiTestApp> qt_;
  static std::unique_ptr<GtkApp> gtk_;
  static std::unique_ptr<GtkApp> x11_;
  static std::unique_ptr<GtkApp> csd_;
};

std::unique_ptr<AtspiTestApp> KWinE2eTest::qt_;
std::unique_ptr<GtkApp> KWinE2eTest::gtk_;
std::unique_ptr<GtkApp> KWinE2eTest::x11_;
std::unique_ptr<GtkApp> KWinE2eTest::csd_;

std::string str(pid_t pid) { return std::to_string(pid); }

// The process of KWin's connection on the session bus.
pid_t kwinPid() {
  auto out = commandOutput(
      "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.kde.KWin");
  if (!out) return -1;
  const auto at = out->find("uint32 ");
  return at == std::string::npos ? -1 : std::atoi(out->c_str() + at + 7);
}

json apps() {
  ClientRun run = runClient({"apps"});
  std::vector<json> r = replies(run, 1);
  if (run.status != 0 || r.size() != 1 || !r[0].value("ok", false)) return nullptr;
  return r[0]["result"];
}

TEST_F(KWinE2eTest, KWinShowsEachAppOnItsOwnPath) {
  EXPECT_EQ(kwinWindowOf(qt_->pid())["x11"], false);
  EXPECT_EQ(kwinWindowOf(gtk_->pid())["x11"], false);
  EXPECT_EQ(kwinWindowOf(x11_->pid())["x11"], true);
  EXPECT_EQ(kwinWindowOf(csd_->pid())["x11"], false);

  ClientRun run = runClient({"apps"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 1);
  ASSERT_EQ(r.size(), 1u) << run.output;
  ASSERT_TRUE(r[0].value("ok", false)) << r[0].dump();
  for (pid_t pid : {qt_->pid(), gtk_->pid(), x11_->pid(), csd_->pid()}) {
    EXPECT_NE(appOf(r[0]["result"], pid), nullptr) << pid << " in " << r[0].dump();
  }
}

TEST_F(KWinE2eTest, AppsAreActiveAndHiddenAsKWinSays) {
  const pid_t kwin = kwinPid();
  ASSERT_GT(kwin, 0);
  auto xwayland = commandOutput("pgrep -P " + str(kwin) + " Xwayland");
  ASSERT_TRUE(kwinDo("activate", qt_->pid()));
  ASSERT_TRUE(kwinDo("minimize", gtk_->pid()));
  json listed = apps();
  ASSERT_TRUE(kwinDo("unminimize", gtk_->pid()));
  ASSERT_TRUE(listed.is_array());

  const json* qt = appOf(listed, qt_->pid());
  const json* gtk = appOf(listed, gtk_->pid());
  const json* x11 = appOf(listed, x11_->pid());
  ASSERT_NE(qt, nullptr) << listed.dump();
  ASSERT_NE(gtk, nullptr) << listed.dump();
  ASSERT_NE(x11, nullptr) << listed.dump();
  EXPECT_EQ((*qt)["active"], true);
  EXPECT_EQ((*qt)["hidden"], false);
  EXPECT_EQ((*gtk)["active"], false);
  EXPECT_EQ((*gtk)["hidden"], true);
  EXPECT_EQ((*x11)["active"], false);
  EXPECT_EQ((*x11)["hidden"], false);
  // The X11 app by its class (GTK's program name), as on X11.
  EXPECT_EQ((*x11)["bundleId"], "fixture-app");
  // The desktop's own processes never.
  EXPECT_EQ(appOf(listed, kwin), nullptr) << listed.dump();
  if (xwayland && std::atoi(xwayland->c_str()) > 0) {
    EXPECT_EQ(appOf(listed, std::atoi(xwayland->c_str())), nullptr) << listed.dump();
  }

  ASSERT_TRUE(kwinDo("activate", x11_->pid()));
  listed = apps();
  ASSERT_TRUE(listed.is_array());
  ASSERT_NE(appOf(listed, x11_->pid()), nullptr);
  EXPECT_EQ((*appOf(listed, x11_->pid()))["active"], true);
  EXPECT_EQ((*appOf(listed, qt_->pid()))["active"], false);
}

// Each window's frame is what KWin shows of the client itself, and every
// element lies inside it: the toolkits' extents count from the buffer's
// origin, shadows included.
TEST_F(KWinE2eTest, FramesAreKWinsContentAndElementsLieInside) {
  struct Case {
    const char* label;
    pid_t pid;
  };
  const Case cases[] = {
      {"Qt 5", qt_->pid()}, {"GTK 3", gtk_->pid()}, {"GTK 3 with its own title bar", csd_->pid()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const json window = kwinWindowOf(c.pid);
    ASSERT_FALSE(window.is_null());
    const json content = contentOf(window);
    ClientRun run = runClient(
        {"windows", "--pid", str(c.pid), "state", "--pid", str(c.pid), "--max-nodes", "300"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<json> r = replies(run, 2);
    ASSERT_EQ(r.size(), 2u) << run.output;
    ASSERT_TRUE(r[0].value("ok", false)) << r[0].dump();
    ASSERT_EQ(r[0]["result"].size(), 1u) << r[0].dump();
    EXPECT_EQ(r[0]["result"][0]["frame"], content) << window.dump();
    ASSERT_TRUE(r[1].value("ok", false)) << r[1].dump();
    const json& state = r[1]["result"];
    EXPECT_EQ(state["frame"], content);
    int framed = 0;
    for (const json& element : state["elements"]) {
      if (!element.contains("frame")) continue;
      ++framed;
      EXPECT_TRUE(inside(element["frame"], content)) << element.dump() << " in " << content.dump();
    }
    EXPECT_GT(framed, 1) << state.dump();
  }
}

// Placed exactly: the Qt swatch's 160 x 48 label, and GTK's label, where the
// accessibility bus puts them relative to the buffer.
TEST_F(KWinE2eTest, ElementsArePlacedFromTheBufferOrigin) {
  const json qtWindow = kwinWindowOf(qt_->pid());
  ClientRun run = runClient({"state", "--pid", str(qt_->pid()), "--max-nodes", "100"});
  std::vector<json> r = replies(run, 1);
  ASSERT_EQ(r.size(), 1u) << run.output;
  const json* swatch = nullptr;
  for (const json& element : r[0]["result"]["elements"]) {
    if (element.value("title", "") == "Colour swatch") swatch = &element;
  }
  ASSERT_NE(swatch, nullptr) << r[0].dump();
  EXPECT_EQ((*swatch)["frame"]["w"], 160);
  EXPECT_EQ((*swatch)["frame"]["h"], 48);
  // Centred across the window's width.
  const json content = contentOf(qtWindow);
  const int middle = (*swatch)["frame"]["x"].get<int>() + 80;
  EXPECT_NEAR(middle, content["x"].get<int>() + content["w"].get<int>() / 2, 2) << r[0].dump();

  // The GTK window's label, through the shadows of its own decoration and
  // without them: the same place inside the content.
  std::vector<json> labels;
  for (pid_t pid : {gtk_->pid(), csd_->pid()}) {
    ClientRun state = runClient({"state", "--pid", str(pid), "--max-nodes", "50"});
    std::vector<json> s = replies(state, 1);
    ASSERT_EQ(s.size(), 1u) << state.output;
    const json content = contentOf(kwinWindowOf(pid));
    for (const json& element : s[0]["result"]["elements"]) {
      if (element.value("title", "") != "A plain window" || !element.contains("frame")) continue;
      labels.push_back({{"dx", element["frame"]["x"].get<int>() - content["x"].get<int>()},
                        {"w", element["frame"]["w"]},
                        {"h", element["frame"]["h"]}});
    }
  }
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]["w"], labels[1]["w"]);
  EXPECT_EQ(labels[0]["h"], labels[1]["h"]);
  EXPECT_NEAR(labels[0]["dx"].get<int>(), labels[1]["dx"].get<int>(), 1);
}

// The size rule of the capture for a frame.
std::pair<unsigned, unsigned> shotSize(const json& frame) {
  const double w = frame["w"].get<double>(), h = frame["h"].get<double>();
  const double scale = std::min(2.0, 1568 / std::max(w, h));
  return {static_cast<unsigned>(w * scale), static_cast<unsigned>(h * scale)};
}

struct Shot {
  json state;        // the state result
  std::string file;  // its PNG, when there is one
};

Shot screenshot(pid_t pid, const ScratchDir& scratch, const std::string& name) {
  const std::string file = scratch.path(name);
  ClientRun run =
      runClient({"state", "--pid", str(pid), "--max-nodes", "5", "--screenshot", file}, 60);
  std::vector<json> r = replies(run, 1);
  if (run.status != 0 || r.size() != 1 || !r[0].value("ok", false)) {
    return {json{{"failed", run.output.substr(0, 2000)}}, ""};
  }
  return {r[0]["result"], r[0]["result"].contains("screenshotError") ? "" : file};
}

// Pixels within 12 of the colour on each channel.
unsigned count(const RgbPicture& picture, std::array<int, 3> colour) {
  unsigned n = 0;
  for (unsigned y = 0; y < picture.height; ++y) {
    for (unsigned x = 0; x < picture.width; ++x) {
      const auto p = picture.at(x, y);
      if (std::abs(p[0] - colour[0]) <= 12 && std::abs(p[1] - colour[1]) <= 12 &&
          std::abs(p[2] - colour[2]) <= 12) {
        ++n;
      }
    }
  }
  return n;
}

// KWin's screenshots are for programs a desktop file names: without it the
// screenshot is refused with the file to install, windows and frames still
// come; with it every window is captured from its own buffer.
TEST_F(KWinE2eTest, ScreenshotsThroughKWinOnceTheDesktopFileNamesTheHelper) {
  ScratchDir scratch;
  const std::string desktop =
      std::string(getenv("QUENLOR_KWIN_APPLICATIONS")) + "/com.quenlor.app.computer-use.desktop";
  std::remove(desktop.c_str());
  Shot refused = screenshot(qt_->pid(), scratch, "refused.png");
  ASSERT_TRUE(refused.state.contains("screenshotError")) << refused.state.dump();
  EXPECT_NE(refused.state["screenshotError"].get<std::string>().find(
                "share/applications/com.quenlor.app.computer-use.desktop"),
            std::string::npos)
      << refused.state.dump();
  EXPECT_EQ(refused.state["frame"], contentOf(kwinWindowOf(qt_->pid())));
  ClientRun status = runClient({"status"});
  std::vector<json> st = replies(status, 1);
  ASSERT_EQ(st.size(), 1u) << status.output;
  EXPECT_EQ(st[0]["result"]["screenRecording"], false);

  {
    std::ofstream file(desktop);
    file << "[Desktop Entry]\nType=Application\nName=Quenlor Computer Use\nExec=" << QUENLOR_HELPER
         << "\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
  }
  // KWin reads the desktop files again when it sees their folder changed.
  Shot qt;
  for (int attempt = 0; attempt < 30 && qt.file.empty(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    qt = screenshot(qt_->pid(), scratch, "qt.png");
  }
  ASSERT_FALSE(qt.file.empty()) << qt.state.dump().substr(0, 2000);
  status = runClient({"status"});
  st = replies(status, 1);
  ASSERT_EQ(st.size(), 1u) << status.output;
  EXPECT_EQ(st[0]["result"]["screenRecording"], true);

  // Qt: the content's size, and the swatch whole.
  const json qtContent = contentOf(kwinWindowOf(qt_->pid()));
  auto picture = readPngFile(qt.file);
  ASSERT_TRUE(picture);
  EXPECT_EQ(std::make_pair(picture->width, picture->height), shotSize(qtContent));
  const double scale = static_cast<double>(picture->width) / qtContent["w"].get<double>();
  const std::array<int, 3> swatch = {0x20, 0x50, 0xa0};
  const unsigned whole = count(*picture, swatch);
  EXPECT_GE(whole, static_cast<unsigned>(160 * 48 * scale * scale * 0.8)) << whole;

  // Partly covered by the GTK window: the capture still shows Qt's own pixels.
  const json gtkWindow = kwinWindowOf(gtk_->pid());
  ASSERT_TRUE(kwinDo("move", gtk_->pid(), qtContent["x"].get<int>() + 40,
                     qtContent["y"].get<int>() + qtContent["h"].get<int>() / 2));
  ASSERT_TRUE(kwinDo("activate", gtk_->pid()));
  Shot covered = screenshot(qt_->pid(), scratch, "covered.png");
  ASSERT_FALSE(covered.file.empty()) << covered.state.dump().substr(0, 2000);
  auto coveredPicture = readPngFile(covered.file);
  ASSERT_TRUE(coveredPicture);
  EXPECT_NEAR(count(*coveredPicture, swatch), whole, whole / 20 + 1);

  // GTK with its own title bar: the window without its shadows; the edges
  // are the window's light background, not dark shadow.
  const json csdContent = contentOf(kwinWindowOf(csd_->pid()));
  Shot csd = screenshot(csd_->pid(), scratch, "csd.png");
  ASSERT_FALSE(csd.file.empty()) << csd.state.dump().substr(0, 2000);
  auto csdPicture = readPngFile(csd.file);
  ASSERT_TRUE(csdPicture);
  EXPECT_EQ(std::make_pair(csdPicture->width, csdPicture->height), shotSize(csdContent));
  for (unsigned x : {0u, csdPicture->width - 1}) {
    const auto edge = csdPicture->at(x, csdPicture->height * 3 / 4);
    EXPECT_GT(edge[0] + edge[1] + edge[2], 3 * 150) << x;
  }

  // Xwayland: captured through KWin too, at the client area's size.
  ClientRun windows = runClient({"windows", "--pid", str(x11_->pid())});
  std::vector<json> w = replies(windows, 1);
  ASSERT_EQ(w.size(), 1u) << windows.output;
  Shot x11 = screenshot(x11_->pid(), scratch, "x11.png");
  ASSERT_FALSE(x11.file.empty()) << x11.state.dump().substr(0, 2000);
  auto x11Picture = readPngFile(x11.file);
  ASSERT_TRUE(x11Picture);
  EXPECT_EQ(std::make_pair(x11Picture->width, x11Picture->height),
            shotSize(w[0]["result"][0]["frame"]));

  // Minimised: KWin would never answer; the helper says so at once.
  ASSERT_TRUE(kwinDo("minimize", qt_->pid()));
  Shot minimised = screenshot(qt_->pid(), scratch, "minimised.png");
  ASSERT_TRUE(kwinDo("unminimize", qt_->pid()));
  EXPECT_EQ(minimised.state.value("screenshotError", ""), "The window is not on screen.")
      << minimised.state.dump().substr(0, 2000);
  EXPECT_TRUE(kwinDo("move", gtk_->pid(), gtkWindow["frame"]["x"], gtkWindow["frame"]["y"]));
}

// A child with its output on a pipe, killed with its object.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const std::string& environment = "") {
    int out = -1;
    pid_ = spawnWithPipe(
        argv, out,
        environment.empty() ? std::vector<std::string>{} : std::vector<std::string>{environment});
    if (pid_ < 0) return;
    const auto start = std::chrono::steady_clock::now();
    while (
        said_.find('\n') == std::string::npos &&
        readSome(
            out, said_,
            10 - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count())) {
    }
    close(out);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  [[nodiscard]] std::string firstLine() const { return said_.substr(0, said_.find('\n')); }

 private:
  pid_t pid_ = -1;
  std::string said_;
};

// A process that takes org.kde.KWin on a bus where KWin is not is never
// believed, even when it answers exactly as KWin's script would (it reads
// the bus name and the run's token from the script it is given).
TEST(KWinImpostorTest, AnOwnerOfKWinsNameThatIsNotKWinIsNotAsked) {
  Child bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
  const std::string address = bus.firstLine();
  ASSERT_FALSE(address.empty());
  Child impostor({"/usr/bin/python3", QUENLOR_KWIN_IMPOSTOR},
                 "DBUS_SESSION_BUS_ADDRESS=" + address);
  ASSERT_EQ(impostor.firstLine(), "ready");
  KWinSource source(std::make_shared<KWinBus>(address), QUENLOR_KWIN_SCRIPT,
                    std::chrono::milliseconds(2000));
  EXPECT_FALSE(source.reachable());
  EXPECT_FALSE(source.windows());
  // KWin's own session: the real KWin is believed, and lists the apps.
  auto real = makeKWinSource();
  EXPECT_TRUE(real->reachable());
  EXPECT_TRUE(real->windows());
}

TEST_F(KWinE2eTest, XwaylandWindowsKeepTheX11Rules) {
  const json window = kwinWindowOf(x11_->pid());
  ASSERT_FALSE(window.is_null());
  ClientRun run = runClient({"windows", "--pid", str(x11_->pid())});
  std::vector<json> r = replies(run, 1);
  ASSERT_EQ(r.size(), 1u) << run.output;
  ASSERT_TRUE(r[0].value("ok", false)) << r[0].dump();
  ASSERT_EQ(r[0]["result"].size(), 1u);
  const json& frame = r[0]["result"][0]["frame"];
  // The client area: inside KWin's frame, under its title bar.
  EXPECT_TRUE(inside(frame, window["frame"])) << frame.dump() << " in " << window.dump();
  EXPECT_EQ(frame["w"], window["frame"]["w"]);
  EXPECT_LT(frame["h"].get<int>(), window["frame"]["h"].get<int>());
}

}  // namespace
