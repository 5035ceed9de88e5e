// The X11 running-apps adapter's names and states: desktop entries, the
// window manager's minimised state, and all of it under a reparenting window
// manager.
#include "desktop_running_apps_fixture.h"
#include "window_manager.h"

namespace {

using namespace std::string_literals;

TEST_F(DesktopRunningAppsTest, DesktopEntriesGiveIdsAndNamesAPersonKnows) {
  writeEntry("home", "org.example.Browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Example Browser\n"
             "StartupWMClass=Browser-esr\n");
  writeEntry("system", "org.example.Browser.desktop", "[Desktop Entry]\nName=Shadowed\n");
  writeEntry("system", "office-writer.desktop", "[Desktop Entry]\nName=Writer\n");
  writeEntry("system", "org.example.Calc.desktop", "[Desktop Entry]\nName=Calculator\n");
  XClient browser({{.wmClass = "Navigator\0Browser-esr\0"s}});
  XClient writer({{.wmClass = "office-writer\0Soffice\0"s}});
  XClient calc({{.wmClass = "calc\0Calc\0"s, .applicationId = "org.example.Calc"}});
  XClient chromium({{.wmClass = "chromium (/home/u/.config/chromium)\0Chromium\0"s}});
  ASSERT_TRUE(browser.ready() && writer.ready() && calc.ready() && chromium.ready());

  struct Expected {
    std::int32_t pid;
    std::string bundleId;
    std::string name;
  };
  const Expected expected[] = {
      {browser.pid(), "org.example.Browser", "Example Browser"},  // by StartupWMClass
      {writer.pid(), "office-writer", "Writer"},                  // by file name = instance
      {calc.pid(), "org.example.Calc", "Calculator"},             // by application id
      {chromium.pid(), "chromium", "Chromium"},                   // no file: the class
  };
  std::vector<RunningApp> apps = apps_->list();
  for (const Expected& e : expected) {
    const RunningApp* app = entry(apps, e.pid);
    ASSERT_NE(app, nullptr) << e.bundleId;
    EXPECT_EQ(app->bundleId, e.bundleId);
    EXPECT_EQ(app->name, e.name);
    EXPECT_EQ(apps_->find(e.pid)->bundleId, e.bundleId);
  }
  EXPECT_EQ(entry(apps, browser.pid())->identities,
            (std::vector<std::string>{"Navigator", "Browser-esr", "org.example.Browser"}));

  // Every call reads the entries afresh: one installed meanwhile counts.
  writeEntry("system", "chromium.desktop", "[Desktop Entry]\nName=Chromium Web Browser\n");
  EXPECT_EQ(apps_->find(chromium.pid())->name, "Chromium Web Browser");
}

TEST_F(DesktopRunningAppsTest, MinimisedIsTheWindowManagersStateAndAgreesWithHidden) {
  XClient iconic({{.wmClass = "i\0I\0"s, .map = false, .iconic = true, .title = "Iconic"}});
  // Some managers mark a minimised window with the EWMH state alone.
  XClient hiddenState({{.wmClass = "h\0H\0"s, .hiddenState = true, .title = "Hidden"}});
  XClient shown({{.wmClass = "s\0S\0"s, .title = "Shown"},
                 {.wmClass = "s\0S\0"s, .map = false, .iconic = true, .title = "Parked"}});
  ASSERT_TRUE(iconic.ready() && hiddenState.ready() && shown.ready(2));

  std::vector<RunningApp> apps = apps_->list();
  EXPECT_TRUE(entry(apps, iconic.pid())->hidden);
  EXPECT_TRUE(entry(apps, hiddenState.pid())->hidden);
  EXPECT_FALSE(entry(apps, shown.pid())->hidden);
  EXPECT_EQ(X11WindowState::minimised(iconic.pid(), "Iconic"), true);
  EXPECT_EQ(X11WindowState::minimised(iconic.pid(), std::nullopt), true);
  EXPECT_EQ(X11WindowState::minimised(hiddenState.pid(), "Hidden"), true);
  EXPECT_EQ(X11WindowState::minimised(shown.pid(), "Shown"), false);
  EXPECT_EQ(X11WindowState::minimised(shown.pid(), "Parked"), true);
  // Two windows and no title to tell them apart: the caller keeps its own answer.
  EXPECT_EQ(X11WindowState::minimised(shown.pid(), std::nullopt), std::nullopt);
}

TEST_F(DesktopRunningAppsTest, UnderAReparentingWindowManagerOwnersIdsAndStatesHold) {
  writeEntry("system", "org.example.Browser.desktop",
             "[Desktop Entry]\nName=Example Browser\nStartupWMClass=Browser-esr\n");
  // Managing new windows once it returns, with no window of ours left over.
  const WindowManager manager(Manager::openbox);
  ASSERT_EQ(manager.error(), "");

  XClient browser({{.claimedPid = 1, .wmClass = "Navigator\0Browser-esr\0"s, .title = "Page"}});
  XClient editor({{.wmClass = "ed\0Ed\0"s, .applicationId = "org.example.Editor", .title = "Doc"},
                  {.wmClass = "ed\0Ed\0"s,
                   .applicationId = "org.example.Editor",
                   .type = "_NET_WM_WINDOW_TYPE_DIALOG",
                   .title = "Save"}});
  ASSERT_TRUE(browser.ready() && editor.ready(2));
  std::vector<RunningApp> apps;
  ASSERT_TRUE(eventually([&] {
    apps = apps_->list();
    return pids(apps) == std::vector<std::int32_t>{browser.pid(), editor.pid()};
  })) << "the manager's client list never named both clients: "
      << describe(apps);

  // The manager framed the windows: the listed clients are not the root's children.
  Window rootReturn = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  ASSERT_TRUE(XQueryTree(display_, browser.window(), &rootReturn, &parent, &children, &count));
  if (children) XFree(children);
  EXPECT_NE(parent, root_);

  EXPECT_EQ(apps[0].bundleId, "org.example.Browser");
  EXPECT_EQ(apps[0].name, "Example Browser");
  EXPECT_EQ(apps[1].bundleId, "org.example.Editor");
  EXPECT_EQ(apps[1].policy, ActivationPolicy::Regular);
  EXPECT_FALSE(apps[0].hidden);
  EXPECT_EQ(X11WindowState::minimised(editor.pid(), "Doc"), false);

  // Minimise the document window the way a client asks the manager to.
  XIconifyWindow(display_, editor.window(0), DefaultScreen(display_));
  XSync(display_, False);
  EXPECT_TRUE(eventually([&] { return X11WindowState::minimised(editor.pid(), "Doc") == true; }));
  EXPECT_EQ(X11WindowState::minimised(editor.pid(), "Save"), false);
  EXPECT_FALSE(apps_->find(editor.pid())->hidden);  // its dialog is still shown

  XIconifyWindow(display_, editor.window(1), DefaultScreen(display_));
  XIconifyWindow(display_, browser.window(), DefaultScreen(display_));
  XSync(display_, False);
  EXPECT_TRUE(eventually([&] { return apps_->find(editor.pid())->hidden; }));
  EXPECT_TRUE(eventually([&] { return apps_->find(browser.pid())->hidden; }));
  EXPECT_EQ(X11WindowState::minimised(browser.pid(), std::nullopt), true);
}

}  // namespace
