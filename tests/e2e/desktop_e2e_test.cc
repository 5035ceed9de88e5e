// The helper on a headless desktop, through the developer client: GTK fixture
// apps with known contents, real X11 and AT-SPI, replies checked as JSON.
// Runs inside `with-desktop --a11y` (the build sets that up).
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "desktop_e2e_support.h"
#include "fixture_contents.h"

namespace {

using nlohmann::json;

// Starts GTK fixture processes, sends a batch of requests through one client run and checks the
// replies as JSON. A test constructs its FixtureApp objects, asserts ok(), builds the arguments
// from their pids, calls runClient, asserts the exit status and then indexes what replies()
// returns. Replies are matched to requests by position, so the argument order and the r[i] indices
// must change together. The free functions above the tests build expected texts and check the
// record list that a state reply carries. Tests pass nothing to each other; each one's processes
// end with its scope.
const char* const kNever = "This app can never be used by an agent.";
const char* const kNotRunning = "No app is running with that pid.";

std::string str(pid_t pid) { return std::to_string(pid); }

// The first `limit` characters of an ASCII or emoji text and "…", as the
// helper clips.
std::string clipped(const std::string& ascii, std::size_t limit) {
  // substr counts bytes, so the limit is a number of characters for ASCII text. The ellipsis is
  // added even when nothing was cut, so pass a text known to be longer than the limit:
  // clipped("abcdef", 3) gives "abc…".
  return ascii.substr(0, limit) + "\u2026";
}

// The count is of whole emoji, not bytes; zero or less gives an empty string.
std::string emoji(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += FIXTURE_EMOJI;
  return text;
}

// The extra array element holds the terminating NUL that the conversion to std::string needs.
std::string labelText() {
  char text[FIXTURE_LABEL_LENGTH + 1];
  fixture_label_text(text);
  return text;
}

// Returns the first match in walk order as a pointer into `elements`, so the parsed reply must
// outlive it; null when nothing matches.
const json* findRecord(const json& elements, const std::function<bool(const json&)>& match) {
  for (const json& record : elements) {
    if (match(record)) return &record;
  }
  return nullptr;
}

// A JSON null, which replies() puts in place of an unparsable line, makes value() throw, and
// GoogleTest reports that as a failure.
void expectError(const json& reply, const std::string& code, const std::string& message,
                 const std::string& what) {
  // The fallback is the opposite of the expected value, so a reply without the field fails.
  EXPECT_EQ(reply.value("ok", true), false) << what << ": " << reply.dump();
  EXPECT_EQ(reply.value("code", ""), code) << what << ": " << reply.dump();
  EXPECT_EQ(reply.value("error", ""), message) << what << ": " << reply.dump();
}

// Every record's index is its position; depths start at 0 and grow by at
// most one from a record to the next (depth-first pre-order).
void expectWellFormedWalk(const json& elements) {
  // ASSERT_ macros return from the enclosing function, which must therefore be void; a failure
  // here ends this check, not the calling test.
  ASSERT_FALSE(elements.empty());
  EXPECT_EQ(elements[0].value("depth", -1), 0);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    ASSERT_EQ(elements[i].value("index", -1), static_cast<int>(i));
    if (i > 0) {
      // Record 0 is the single root, so later depths start at 1. Depths 0, 1, 2, 1 pass, while 0,
      // 2 fails because 2 is more than 0 + 1.
      EXPECT_GE(elements[i].value("depth", -1), 1) << i;
      EXPECT_LE(elements[i]["depth"].get<int>(), elements[i - 1]["depth"].get<int>() + 1) << i;
    }
  }
}

TEST(DesktopE2eTest, AppsListTheFixtureAndNeverTheRefusedOnes) {
  FixtureApp fixture({});
  FixtureApp denied({.appId = "com.quenlor.fixture", .plain = true});
  FixtureApp parent({.appId = "org.example.Parent", .plain = true});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  ASSERT_TRUE(denied.ok()) << denied.error();
  ASSERT_TRUE(parent.ok()) << parent.error();
  // Taken after the fixtures are up, so that none of them can be given the freed pid.
  const std::string ended = str(endedPid());

  // One "apps" request, then a windows and state pair for each of three pids: r[0] is the list,
  // r[1] and r[2] the denied app, r[3] and r[4] the parent, r[5] and r[6] the ended process.
  ClientRun run = runClient({"--parent-pid", str(parent.pid()), "apps",             //
                             "windows",      "--pid",           str(denied.pid()),  //
                             "state",        "--pid",           str(denied.pid()),  //
                             "windows",      "--pid",           str(parent.pid()),  //
                             "state",        "--pid",           str(parent.pid()),  //
                             "windows",      "--pid",           ended,
                             "state",        "--pid",           ended});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 7);
  ASSERT_EQ(r.size(), 7u) << run.output;

  // Only the fixture has windows here besides the refused instances; the
  // helper and its parent never show.
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  json expected = json::array({{{"pid", fixture.pid()},
                                {"bundleId", "org.example.Fixture"},
                                {"name", "Fixture-app"},
                                {"active", true},
                                {"hidden", false}}});
  // Comparing the whole array checks absence too: one more app or one more field makes it unequal.
  EXPECT_EQ(r[0]["result"], expected);

  expectError(r[1], "never", kNever, "windows of the deny-listed app");
  expectError(r[2], "never", kNever, "state of the deny-listed app");
  expectError(r[3], "never", kNever, "windows of the parent");
  expectError(r[4], "never", kNever, "state of the parent");
  expectError(r[5], "not-running", kNotRunning, "windows of an ended pid");
  expectError(r[6], "not-running", kNotRunning, "state of an ended pid");
}

TEST(DesktopE2eTest, WindowsAndTheActiveWindowsState) {
  FixtureApp fixture({});
  ASSERT_TRUE(fixture.ok()) << fixture.error();

  ClientRun run = runClient({"windows", "--pid", str(fixture.pid()),  //
                             "state", "--pid", str(fixture.pid())});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 2);
  ASSERT_EQ(r.size(), 2u) << run.output;

  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  const json& windows = r[0]["result"];
  ASSERT_EQ(windows.size(), 2u) << windows.dump();
  // An emoji takes several bytes, so this matches only if the helper's limit of 300 counts
  // characters.
  const std::string longTitle = emoji(300) + "\u2026";
  const std::string titles[] = {FIXTURE_CONTROLS_TITLE, longTitle};
  for (int i = 0; i < 2; ++i) {
    // The number equals the position in the list; other tests pass it as "--window".
    EXPECT_EQ(windows[i].value("window", -1), i);
    EXPECT_EQ(windows[i].value("title", ""), titles[i]);
    ASSERT_TRUE(windows[i].contains("frame")) << windows[i].dump();
    const json& frame = windows[i]["frame"];
    EXPECT_EQ(frame.size(), 4u);
    EXPECT_GT(frame.value("w", 0), 0);
    EXPECT_GT(frame.value("h", 0), 0);
  }
  EXPECT_EQ(windows[0].value("main", true), false);
  EXPECT_EQ(windows[1].value("main", false), true);

  // Without "window" the state is that of the active (second) window.
  ASSERT_EQ(r[1].value("ok", false), true) << r[1].dump().substr(0, 2000);
  const json& state = r[1]["result"];
  EXPECT_EQ(state.value("window", -1), 1);
  EXPECT_EQ(state.value("title", ""), longTitle);
  EXPECT_EQ(
      state["app"],
      json({{"pid", fixture.pid()}, {"bundleId", "org.example.Fixture"}, {"name", "Fixture-app"}}));
  // The frames come from two separate requests, so this relies on the window staying where it is
  // between them.
  EXPECT_EQ(state["frame"], windows[1]["frame"]);
  const json& elements = state["elements"];
  expectWellFormedWalk(elements);
  EXPECT_EQ(elements[0].value("role", ""), "Window");
  EXPECT_EQ(elements[0].value("title", ""), longTitle);
  // The default budget of 400 cannot hold the 1,600 labels.
  EXPECT_EQ(elements.size(), 400u);
  EXPECT_EQ(state.value("truncated", false), true);
}

TEST(DesktopE2eTest, ControlsAreRedactedClippedAndDepthLimited) {
  FixtureApp fixture({});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  ScratchDir scratch;
  const std::string log = scratch.path("helper.log");

  // Window 0 is the one with the controls. The budget is raised from the default so that the depth
  // limit, not the node count, decides what is missing.
  ClientRun run = runClient(
      {"--log", log, "state", "--pid", str(fixture.pid()), "--window", "0", "--max-nodes", "1500"});
  ASSERT_EQ(run.status, 0) << run.output;

  // The secret is nowhere in what left the helper, nor in its log.
  EXPECT_EQ(run.output.find(FIXTURE_SECRET), std::string::npos);
  std::ifstream logFile(log);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string logged((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged.find(FIXTURE_SECRET), std::string::npos);

  std::vector<json> r = replies(run, 1);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump().substr(0, 2000);
  const json& state = r[0]["result"];
  EXPECT_EQ(state.value("window", -1), 0);
  EXPECT_EQ(state.value("title", ""), FIXTURE_CONTROLS_TITLE);
  const json& elements = state["elements"];
  expectWellFormedWalk(elements);
  // The whole window fits the budget; the levels below 40 are left out
  // without counting as truncation.
  EXPECT_EQ(state.value("truncated", true), false);

  const json* secret = findRecord(elements, [](const json& e) { return e.contains("secure"); });
  ASSERT_NE(secret, nullptr) << "no secure record";
  EXPECT_EQ((*secret)["secure"], true);
  EXPECT_EQ((*secret)["value"], "[redacted]");
  EXPECT_EQ(secret->value("role", ""), "TextField");
  EXPECT_EQ(secret->value("subrole", ""), "SecureTextField");

  const json* check = findRecord(elements, [](const json& e) {
    return e.value("role", "") == "CheckBox" && e.value("title", "") == FIXTURE_CHECK_LABEL;
  });
  ASSERT_NE(check, nullptr) << "no check box";
  // JSON booleans and numbers never compare equal, so the state must arrive as the number 1, not
  // as true.
  EXPECT_EQ((*check)["value"], 1);

  const json* slider =
      findRecord(elements, [](const json& e) { return e.value("role", "") == "Slider"; });
  ASSERT_NE(slider, nullptr) << "no slider";
  EXPECT_EQ((*slider)["value"], FIXTURE_SLIDER_VALUE);

  const std::string text = labelText();
  // The role is tested first because value("value", "") throws on a numeric value, such as the
  // slider's. rfind with position 0 is a prefix test; the full text could not match, since the
  // value is clipped.
  const json* label = findRecord(elements, [&](const json& e) {
    return e.value("role", "") == "StaticText" &&
           e.value("value", "").rfind(text.substr(0, 10), 0) == 0;
  });
  ASSERT_NE(label, nullptr) << "no long label";
  // The same text is cut at two limits: 500 characters plus the ellipsis as value, 300 plus the
  // ellipsis as title.
  EXPECT_EQ((*label)["value"], clipped(text, 500));
  EXPECT_EQ(label->value("title", ""), clipped(text, 300));

  int deepest = 0;
  for (const json& e : elements) deepest = std::max(deepest, e.value("depth", 0));
  // Equality, rather than an upper bound, shows that the walk does go down to the limit.
  EXPECT_EQ(deepest, 40);
  EXPECT_EQ(findRecord(elements, [](const json& e) { return e.value("title", "") == "Deepest"; }),
            nullptr);
}

TEST(DesktopE2eTest, NodeBudgetCutsTheWalk) {
  FixtureApp fixture({});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  const std::string pid = str(fixture.pid());

  ClientRun run = runClient({"state", "--pid", pid, "--window", "1", "--max-nodes", "1",  //
                             "state", "--pid", pid, "--window", "1", "--max-nodes", "1500"});
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 2000);
  std::vector<json> r = replies(run, 2);
  ASSERT_EQ(r.size(), 2u);
  // One node leaves just the root, and 1500 is still below the 1,600 labels, so both walks must
  // fill their budget exactly and report truncation.
  const std::size_t budgets[] = {1, 1500};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(r[i].value("ok", false), true) << r[i].dump().substr(0, 2000);
    const json& state = r[i]["result"];
    EXPECT_EQ(state["elements"].size(), budgets[i]);
    EXPECT_EQ(state.value("truncated", false), true) << budgets[i];
    expectWellFormedWalk(state["elements"]);
  }
}

TEST(DesktopE2eTest, AStoppedAppCostsABoundedWaitAndTheSessionGoesOn) {
  FixtureApp stopped({.appId = "org.example.Stopped", .plain = true});
  FixtureApp other({.plain = true});
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  ASSERT_TRUE(other.ok()) << other.error();
  // Stopped only after ok() has confirmed that it is ready. Its windows stay on the X server, but
  // the process can no longer answer requests.
  stopped.signal(SIGSTOP);

  // "apps" first, so that the stopped app's request is timed from its
  // predecessor's reply rather than from the helper's start.
  ClientRun run = runClient({"apps",                                //
                             "state", "--pid", str(stopped.pid()),  //
                             "state", "--pid", str(other.pid())});
  // Continued before the next assertion, which could leave the test and destroy the object while
  // its process is still stopped.
  stopped.signal(SIGCONT);
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 3);
  ASSERT_EQ(r.size(), 3u) << run.output;
  ASSERT_EQ(run.lineSeconds.size(), 3u);

  // X11 alone answers "apps": the stopped app is listed like any other.
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  // A set, because the order of the two apps does not matter here.
  std::set<int> listed;
  for (const json& app : r[0]["result"]) listed.insert(app.value("pid", 0));
  // Whatever the stopped app's state says, it is a reply of its own.
  EXPECT_TRUE(r[1].contains("ok")) << r[1].dump();
  double waited = run.lineSeconds[1] - run.lineSeconds[0];
  std::cout << "state of a stopped app: " << r[1].dump().substr(0, 300) << "\n"
            << "answered after " << waited << " s\n";
  // The wait is recorded, not asserted: 3.5 seconds between the two lines gives 3500. A helper
  // that hung would reach runClient's bound and fail the status check above.
  RecordProperty("stoppedStateMilliseconds", static_cast<int>(waited * 1000));

  ASSERT_EQ(r[2].value("ok", false), true) << r[2].dump().substr(0, 2000);
  EXPECT_EQ(r[2]["result"].value("title", ""), FIXTURE_PLAIN_TITLE);
  EXPECT_EQ(listed, (std::set<int>{stopped.pid(), other.pid()}));
}

// The capture size rule: at most 2 pixels per point, the longer side at most
// 1568 pixels.
std::pair<long, long> captureSize(double w, double h) {
  double longest = std::max(w, h);
  // The first case keeps a zero size out of the division. A 400 by 300 window is doubled to 800 by
  // 600; 3136 by 1000 gets scale 0.5 and becomes 1568 by 500.
  double scale = longest <= 1 ? 2 : std::min(2.0, 1568 / longest);
  // Fractions are cut off, and a side that would become 0 is raised to 1.
  return {std::max(1L, static_cast<long>(w * scale)), std::max(1L, static_cast<long>(h * scale))};
}

TEST(DesktopE2eTest, AScreenshotDecodesAsPngOfTheCaptureSize) {
  FixtureApp fixture({.plain = true});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  ScratchDir scratch;
  const std::string file = scratch.path("window.png");

  ClientRun run = runClient({"state", "--pid", str(fixture.pid()), "--screenshot", file});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<json> r = replies(run, 1);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump().substr(0, 2000);
  const json& state = r[0]["result"];
  EXPECT_FALSE(state.contains("screenshotError")) << state.value("screenshotError", "");
  EXPECT_EQ(state.value("pngFile", ""), file);
  ASSERT_TRUE(state.contains("frame"));

  png_image image{};
  // libpng refuses an image whose version is not set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << image.message;
  // Beginning the read fills in the file's own format, so the wanted one is set afterwards, and
  // before PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  auto [width, height] =
      captureSize(state["frame"]["w"].get<double>(), state["frame"]["h"].get<double>());
  EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(height));

  // A label and a button on a window background: not one flat colour.
  std::set<std::uint32_t> colours;
  // Steps over four bytes per pixel and stops at the third colour, as more would not change the
  // result.
  for (std::size_t i = 0; i + 3 < pixels.size() && colours.size() < 3; i += 4) {
    // Packs red, green and blue into one number and leaves alpha out, so that differing opacity is
    // not taken for another colour: 255, 128, 0 becomes 0xFF8000.
    colours.insert(
        static_cast<std::uint32_t>(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]));
  }
  EXPECT_GE(colours.size(), 3u);
}

}  // namespace
