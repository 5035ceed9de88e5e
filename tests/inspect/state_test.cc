/*
 * Runs Inspect::state against a fake platform and checks the JSON it returns or the refusal it
 * raises. The fixture registers two apps and gives one of them three windows. Each test then
 * changes attributes on those shared fakes and calls the helper state(), which passes in a shooter
 * that logs its arguments instead of capturing. Refusals are compared as one "code: message" text
 * through refusal(). The last test calls Inspect::state directly, without a shooter, so that the
 * picture goes through the fake capture port.
 */
#include "inspect/state.h"

#include "inspect_fixture.h"
#include "platform/platform_error.h"

namespace {

constexpr std::int32_t appPid = 101;

struct ShotCall {
  std::int32_t pid;
  WindowRect frame;
  std::optional<std::string> title;
};

// The elements in windows are the same objects the fake application hands out, so setting an
// attribute on windows[i] after SetUp changes what the next state() call reads.
class StateTest : public InspectTest {
 protected:
  std::vector<FakeElementRef> windows;
  std::vector<ShotCall> shots;
  // Produces the answer for each shot. Tests replace it with a function that throws to act out a
  // failed capture.
  std::function<std::string()> shotResult = [] { return std::string("iVBORw0KGgo="); };

  void SetUp() override {
    // Added first, so later tests reach this app as fake.apps.apps[0]. The second app is there to
    // be refused by its bundle id.
    fake.apps.add(appPid, "org.example.notes", "Notes");
    fake.apps.add(104, "com.apple.terminal", "Terminal");
    for (int i = 0; i < 3; ++i) {
      // The position has fractions, 10.5 and 20.25, so that a rounded frame can be told apart from
      // the raw one.
      auto w = fakeElement(named("w", i));
      w->set(Attr::Role, std::string("AXWindow"))
          .set(Attr::Title, named("Window ", i))
          .set(Attr::Position, GeometryValue{GeometryValue::Kind::Point, 10.5, 20.25})
          .set(Attr::Size, GeometryValue{GeometryValue::Kind::Size, 300, 200});
      windows.push_back(w);
    }
    fake.accessibility.addApplication(appPid, windows);
  }

  // A null window leaves the choice to Inspect::state. The 0 in the call stands where the last
  // test passes the parent's pid; it matches no app registered here.
  nlohmann::json state(std::optional<std::int64_t> window, bool screenshot = false,
                       std::int64_t budget = 400, std::int32_t pid = appPid) {
    Inspect::Shooter shooter = [this](std::int32_t p, const WindowRect& frame,
                                      const std::optional<std::string>& title, Platform&) {
      // Logged before shotResult runs, so a shot that throws is counted as well.
      shots.push_back({p, frame, title});
      return shotResult();
    };
    return read(Inspect::state(pid, 0, window, budget, screenshot, platform, allocator, shooter));
  }

  // Counts since fake.accessibility.reads was last cleared, so clear it right before the call to
  // be measured.
  int mainReads() const { return fake.accessibility.readsOf(Attr::Main); }
};

// The order is: running, deny list, permission, any window at all, window index. Most cases fail a
// later check too, and the text shows which check came first. Pid 104 without permission, for
// example, answers "never" and not "no-accessibility".
TEST_F(StateTest, RefusalsComeInCheckOrder) {
  struct Case {
    const char* why;
    std::int32_t pid;
    bool trusted;
    bool hasWindows;
    std::optional<std::int64_t> window;
    std::string expected;
  };
  const Case cases[] = {
      {"no app, no permission", 999, false, false, std::nullopt,
       "not-running: No app is running with that pid."},
      {"deny-listed, no permission", 104, false, false, std::nullopt,
       "never: This app can never be used by an agent."},
      {"no permission, no window", appPid, false, false, std::nullopt,
       "no-accessibility: Quenlor Computer Use does not have Accessibility permission."},
      {"no permission, bad window", appPid, false, true, 7,
       "no-accessibility: Quenlor Computer Use does not have Accessibility permission."},
      {"no window, bad window index", appPid, true, false, 7,
       "no-window: This app has no open window."},
      {"window past the end", appPid, true, true, 3,
       "bad-args: No window 3; list_windows says which there are."},
      {"window far past the end", appPid, true, true, 5,
       "bad-args: No window 5; list_windows says which there are."},
      {"negative window", appPid, true, true, -1,
       "bad-args: No window -1; list_windows says which there are."},
      {"most negative window", appPid, true, true, std::numeric_limits<std::int64_t>::min(),
       "bad-args: No window -9223372036854775808; list_windows says which there are."},
  };
  for (const Case& c : cases) {
    fake.accessibility.isTrusted = c.trusted;
    // All cases share one fake, so both the permission and the window list are set again for each.
    // With three windows the valid indexes are 0 to 2, which makes 3 the first one refused.
    fake.accessibility.applications[appPid]->set(
        Attr::Windows, c.hasWindows ? std::vector<ElementRef>(windows.begin(), windows.end())
                                    : std::vector<ElementRef>{});
    EXPECT_EQ(refusal([&] { (void)state(c.window, false, 400, c.pid); }), c.expected) << c.why;
  }
}

TEST_F(StateTest, ChoosesTheFirstMainWindow) {
  // Only a boolean true marks a main window. The integer 1 on window 0 is passed over, and window
  // 2 is chosen.
  windows[0]->set(Attr::Main, std::int64_t{1});
  windows[1]->set(Attr::Main, false);
  windows[2]->set(Attr::Main, true);
  EXPECT_EQ(state(std::nullopt)["window"], 2);
  EXPECT_EQ(state(std::nullopt)["title"], "Window 2");

  // With no main window left, the choice falls back to index 0.
  windows[2]->set(Attr::Main, false);
  EXPECT_EQ(state(std::nullopt)["window"], 0);

  windows[1]->set(Attr::Main, true);
  windows[2]->set(Attr::Main, true);
  // Drops the reads of the earlier calls. The next call reads Main on window 0 and window 1 and
  // leaves window 2 alone, which gives 2.
  fake.accessibility.reads.clear();
  EXPECT_EQ(state(std::nullopt)["window"], 1);
  EXPECT_EQ(mainReads(), 2);  // stops at the first main window

  // An explicit index needs no search, so Main is not read at all.
  fake.accessibility.reads.clear();
  auto explicitWindow = state(0);
  EXPECT_EQ(explicitWindow["window"], 0);
  EXPECT_EQ(explicitWindow["title"], "Window 0");
  EXPECT_EQ(mainReads(), 0);
}

TEST_F(StateTest, RecordHoldsAppWindowElementsAndFrame) {
  // Without an identifier the app is refused before anything is read.
  fake.apps.apps[0].bundleId = std::nullopt;
  EXPECT_EQ(refusal([&] { (void)state(1); }), "never: This app can never be used by an agent.");
  fake.apps.apps[0].bundleId = "org.example.notes";
  // A missing name, unlike a missing bundle id, is no ground for refusal; it is reported as an
  // empty text.
  fake.apps.apps[0].name = std::nullopt;

  auto child = fakeElement("child");
  child->set(Attr::Role, std::string("AXButton"));
  windows[1]->set(Attr::Children, std::vector<ElementRef>{child});
  // One character over the limit of 300, so the title keeps 300 and gains an ellipsis.
  windows[1]->set(Attr::Title, std::string(301, 'x'));

  auto record = state(1);
  EXPECT_EQ(record["app"],
            nlohmann::json::parse(R"({"pid": 101, "bundleId": "org.example.notes", "name": ""})"));
  EXPECT_EQ(record["window"], 1);
  EXPECT_EQ(record["title"], std::string(300, 'x') + "\u2026");
  // The window itself is element 0 at depth 0 and its child follows. Roles are reported without
  // their "AX" prefix.
  ASSERT_EQ(record["elements"].size(), 2u);
  EXPECT_EQ(record["elements"][0]["index"], 0);
  EXPECT_EQ(record["elements"][0]["depth"], 0);
  EXPECT_EQ(record["elements"][0]["role"], "Window");
  EXPECT_EQ(record["elements"][1]["role"], "Button");
  EXPECT_EQ(record["truncated"], false);
  // The rounded form of the fixture's position: 10.5 becomes 11 and 20.25 becomes 20.
  EXPECT_EQ(record["frame"], nlohmann::json::parse(R"({"x": 11, "y": 20, "w": 300, "h": 200})"));
  EXPECT_FALSE(record.contains("png"));
  EXPECT_FALSE(record.contains("screenshotError"));
  EXPECT_TRUE(shots.empty());

  // A budget of 1 is used up by the window element. The button is left out and truncated says so.
  auto cut = state(1, false, 1);
  EXPECT_EQ(cut["elements"].size(), 1u);
  EXPECT_EQ(cut["truncated"], true);
}

// The app's name and id, and the window's title, are clipped by bytes too.
TEST_F(StateTest, AppNamesAndTitlesAreClippedByBytes) {
  // A combining accent, two bytes in UTF-8, that joins the character before it. However many are
  // added, the text still counts as one character, so a limit on characters alone would let it
  // through.
  std::string acute = "\u0301";
  std::string huge = "x";
  for (int i = 0; i < 3000; ++i) huge += acute;  // one character of 6,001 bytes
  fake.apps.apps[0].name = huge;
  fake.apps.apps[0].bundleId = "org.example." + huge;
  windows[0]->set(Attr::Title, huge);
  auto record = state(0);
  // The first character is already too long here, so it is cut inside: "x" plus 1,199 accents of
  // two bytes is 2,399 bytes. The cut falls between code points, and the result stays valid UTF-8.
  EXPECT_EQ(record["app"]["name"], huge.substr(0, 2399) + "\u2026");
  // The characters before one that does not fit are kept whole.
  EXPECT_EQ(record["app"]["bundleId"], "org.example.\u2026");
  EXPECT_EQ(record["title"], huge.substr(0, 2399) + "\u2026");
}

TEST_F(StateTest, AnElementWithTheTerminalRoleRefusesTheWholeReply) {
  // An app the tables do not know, with a terminal deep in its window.
  auto label = fakeElement("label");
  label->set(Attr::Role, std::string("AXStaticText")).set(Attr::Value, std::string("ls secrets"));
  auto terminal = fakeElement("terminal");
  terminal->set(Attr::Role, std::string("AXTerminal"))
      .set(Attr::Value, std::string("root@prod-db: psql secret_customers"));
  auto panel = fakeElement("panel");
  panel->set(Attr::Role, std::string("AXGroup"))
      .set(Attr::Children, std::vector<ElementRef>{label, terminal});
  windows[1]->set(Attr::Children, std::vector<ElementRef>{panel});
  EXPECT_EQ(refusal([&] { (void)state(1, true); }),
            "never: This app can never be used by an agent.");
  // A screenshot was asked for, yet the refusal came before the shooter was called.
  EXPECT_TRUE(shots.empty());
  // Beyond the budget the terminal is not reached, and what was read is no
  // terminal's.
  auto cut = state(1, false, 3);
  // Elements are taken in the order window, panel, label, terminal. The terminal is the fourth, so
  // a budget of 3 ends just before it.
  EXPECT_EQ(cut["elements"].size(), 3u);
  EXPECT_EQ(cut["truncated"], true);
  // Another window of the app without a terminal is still read.
  EXPECT_EQ(state(0)["elements"].size(), 1u);
}

// Rounding and clipping apply to the record only. The shooter gets x as 10.5 and all 301
// characters of the title.
TEST_F(StateTest, ScreenshotGetsTheUnroundedFrameAndTheWholeTitle) {
  std::string longTitle(301, 'x');
  windows[0]->set(Attr::Title, longTitle);
  auto record = state(0, true);
  EXPECT_EQ(record["png"], "iVBORw0KGgo=");
  EXPECT_FALSE(record.contains("screenshotError"));
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].pid, appPid);
  EXPECT_EQ(shots[0].frame.x, 10.5);
  EXPECT_EQ(shots[0].frame.y, 20.25);
  EXPECT_EQ(shots[0].frame.width, 300);
  EXPECT_EQ(shots[0].title, longTitle);

  // An empty title and no title are different for the shooter: an empty text is passed on as it
  // is, while a value that is not text, such as the integer 4, arrives as nullopt.
  windows[0]->set(Attr::Title, std::string(""));
  (void)state(0, true);
  EXPECT_EQ(shots.back().title, std::string(""));
  windows[0]->set(Attr::Title, std::int64_t{4});
  (void)state(0, true);
  EXPECT_EQ(shots.back().title, std::nullopt);
}

// An InspectError from the shooter costs only the picture: its message goes into screenshotError
// and the elements are still returned. A PlatformError ends the whole call.
TEST_F(StateTest, ScreenshotFailures) {
  shotResult = []() -> std::string {
    throw InspectError("no-screen-recording",
                       "Quenlor Computer Use does not have Screen Recording permission.");
  };
  auto refused = state(0, true);
  EXPECT_EQ(refused["screenshotError"],
            "Quenlor Computer Use does not have Screen Recording permission.");
  EXPECT_FALSE(refused.contains("png"));
  EXPECT_EQ(refused["elements"].size(), 1u);

  shotResult = []() -> std::string { throw PlatformError("XGetImage failed"); };
  EXPECT_THROW((void)state(0, true), PlatformError);

  // The two failed shots above are already in the list, so the check below compares with this
  // count and not with zero.
  std::size_t before = shots.size();
  // Without a size there is no frame, and the shooter is not called. The shotResult set above
  // still throws, so a call would also end this one with a PlatformError.
  windows[0]->attributes.erase(Attr::Size);
  auto noFrame = state(0, true);
  EXPECT_FALSE(noFrame.contains("frame"));
  EXPECT_EQ(noFrame["screenshotError"], "The window has no frame to capture.");
  EXPECT_EQ(shots.size(), before);
}

// Without a shooter of its own, the state takes the screenshot itself; a
// capture that copies the screen is told whose windows may show: the apps
// the agent may see, not the parent, not a deny-listed app.
TEST_F(StateTest, AScreenCopyMayShowOnlyTheAppsAnAgentMaySee) {
  // 102 is passed as the parent's pid below; 103 is an ordinary app that owns no window in this
  // test.
  fake.apps.add(102, "org.example.parent", "Parent");
  fake.apps.add(103, "org.example.viewer", "Viewer");
  fake.system.screenshots = true;
  fake.capture.screenCopy = true;
  // Has the owner and the unrounded frame of windows[0].
  CaptureWindow onScreen;
  onScreen.id = 9;
  onScreen.ownerPid = appPid;
  onScreen.frame = {10.5, 20.25, 300, 200};
  fake.capture.onScreen = {onScreen};
  auto record = read(Inspect::state(appPid, 102, 0, 400, true, platform, allocator));
  EXPECT_TRUE(record.contains("png")) << record.dump();
  ASSERT_EQ(fake.capture.captures.size(), 1u);
  // Four apps are registered: 101, 104, 102 and 103. The deny list removes 104 and the parent
  // argument removes 102, which leaves 101 and 103.
  EXPECT_EQ(fake.capture.lastMayShow, (std::vector<std::int32_t>{appPid, 103}));
}

}  // namespace
