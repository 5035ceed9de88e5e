// The helper in a headless KWin session: a Qt 5 and a GTK 3 app on native
// Wayland and a GTK 3 app on Xwayland, against what KWin itself says. Runs
// inside `with-kwin` (the build sets that up); the apps are started once for
// the whole binary.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "atspi_e2e_support.h"
#include "kwin_e2e_support.h"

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
  }
  static void TearDownTestSuite() {
    qt_.reset();
    gtk_.reset();
    x11_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(qt_->ok()) << qt_->error();
    ASSERT_TRUE(gtk_->ok()) << gtk_->error();
    ASSERT_TRUE(x11_->ok()) << x11_->error();
    ASSERT_TRUE(awaitKWinWindow(qt_->pid(), 10));
    ASSERT_TRUE(awaitKWinWindow(gtk_->pid(), 10));
    ASSERT_TRUE(awaitKWinWindow(x11_->pid(), 10));
  }

  static std::unique_ptr<AtspiTestApp> qt_;
  static std::unique_ptr<GtkApp> gtk_;
  static std::unique_ptr<GtkApp> x11_;
};

std::unique_ptr<AtspiTestApp> KWinE2eTest::qt_;
std::unique_ptr<GtkApp> KWinE2eTest::gtk_;
std::unique_ptr<GtkApp> KWinE2eTest::x11_;

TEST_F(KWinE2eTest, KWinShowsEachAppOnItsOwnPath) {
  EXPECT_EQ(kwinWindowOf(qt_->pid())["x11"], false);
  EXPECT_EQ(kwinWindowOf(gtk_->pid())["x11"], false);
  EXPECT_EQ(kwinWindowOf(x11_->pid())["x11"], true);

  ClientRun run = runClient({"apps"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 1);
  ASSERT_EQ(r.size(), 1u) << run.output;
  ASSERT_TRUE(r[0].value("ok", false)) << r[0].dump();
  for (pid_t pid : {qt_->pid(), gtk_->pid(), x11_->pid()}) {
    EXPECT_NE(appOf(r[0]["result"], pid), nullptr) << pid << " in " << r[0].dump();
  }
}

}  // namespace
