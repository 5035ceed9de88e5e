/*
 * Checks the window list that Inspect::windows returns for an app, and the refusals it gives
 * instead. Each test builds fake window elements, attaches them to the app's accessibility element
 * and compares the JSON. Attributes of an unexpected type are used throughout to show which fields
 * are then left out, emptied or zeroed. The fake also logs the attribute reads, which lets tests
 * check their order and that a refused call made none.
 */
#include "inspect/windows.h"

#include "inspect_fixture.h"

namespace {

constexpr std::int32_t appPid = 101;

// The kind is part of the value: the same two numbers under the other kind are not accepted as a
// position.
GeometryValue point(double x, double y) { return {GeometryValue::Kind::Point, x, y}; }
GeometryValue size(double w, double h) { return {GeometryValue::Kind::Size, w, h}; }

// SetUp registers the apps as running but attaches no accessibility element, so each test decides
// what the app exposes.
class WindowsTest : public InspectTest {
 protected:
  void SetUp() override {
    fake.apps.add(appPid, "org.example.notes", "Notes");
    fake.apps.add(104, "com.apple.terminal", "Terminal");
  }
};

TEST_F(WindowsTest, ListsEntriesInTheAppsOrder) {
  auto first = fakeElement("first");
  first->set(Attr::Title, std::string("Inbox"))
      .set(Attr::Position, point(10.5, -0.5))
      .set(Attr::Size, size(99.5, 0.4))
      .set(Attr::Minimized, false)
      .set(Attr::Main, true);
  auto second = fakeElement("second");
  // A title that is not text is reported as empty, while a minimized value that is not a boolean
  // is left out. With no size there is no frame either.
  second->set(Attr::Title, std::int64_t{7})
      .set(Attr::Position, point(1, 2))
      .set(Attr::Minimized, std::string("no"))
      .set(Attr::Main, false);
  auto third = fakeElement("third");
  // The frame is missing for the opposite reason, no position, and without a Main attribute the
  // "main" key is absent rather than false.
  third->set(Attr::Title, std::string("")).set(Attr::Size, size(3, 4)).set(Attr::Minimized, true);
  fake.accessibility.addApplication(appPid, {first, second, third});

  auto list = read(Inspect::windows(appPid, 0, platform, allocator));
  EXPECT_EQ(list, nlohmann::json::parse(R"([
    {"window": 0, "title": "Inbox", "frame": {"x": 11, "y": -1, "w": 100, "h": 0},
     "minimized": false, "main": true},
    {"window": 1, "title": "", "main": false},
    {"window": 2, "title": "", "minimized": true}
  ])"));

  using Read = std::pair<std::string, Attr>;
  // The app's window list is read first, then the attributes of a window in this fixed order.
  std::vector<Read> expected = {{"app-101", Attr::Windows}, {"first", Attr::Title},
                                {"first", Attr::Position},  {"first", Attr::Size},
                                {"first", Attr::Minimized}, {"first", Attr::Main}};
  // Takes the list read and the five reads of the first window. Reads of the later windows are not
  // compared.
  std::vector<Read> firstReads(fake.accessibility.reads.begin(),
                               fake.accessibility.reads.begin() + 6);
  EXPECT_EQ(firstReads, expected);
}

TEST_F(WindowsTest, ClipsTitlesAndReadsGeometryOfOtherKindsAsZeros) {
  std::string longTitle(299, 'a');
  // Three emoji held together by two joiners count as one character. It is the 300th after 299
  // letters, so it is kept whole and only " tail" gives way to the ellipsis.
  longTitle += "\U0001F468\u200D\U0001F469\u200D\U0001F467 tail";
  auto window = fakeElement("w");
  window->set(Attr::Title, longTitle)
      .set(Attr::Position, GeometryValue{GeometryValue::Kind::Size, 5, 6})
      .set(Attr::Size, size(7, 8));
  fake.accessibility.addApplication(appPid, {window});
  auto list = read(Inspect::windows(appPid, 0, platform, allocator));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"],
            std::string(299, 'a') + "\U0001F468\u200D\U0001F469\u200D\U0001F467\u2026");
  // The position is a geometry value of the wrong kind, so it reads as 0, 0 instead of 5, 6, but
  // it does not cost the window its frame.
  EXPECT_EQ(list[0]["frame"], nlohmann::json::parse(R"({"x": 0, "y": 0, "w": 7, "h": 8})"));
}

// A size that is text, or a coordinate too large to report such as 1e300, removes the whole frame.
// The window itself stays in the list.
TEST_F(WindowsTest, FrameNeedsTwoGeometryValues) {
  auto noSize = fakeElement("a");
  noSize->set(Attr::Position, point(1, 2)).set(Attr::Size, std::string("wide"));
  auto outOfRange = fakeElement("b");
  outOfRange->set(Attr::Position, point(1e300, 2)).set(Attr::Size, size(1, 1));
  fake.accessibility.addApplication(appPid, {noSize, outOfRange});
  auto list = read(Inspect::windows(appPid, 0, platform, allocator));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].contains("frame"));
  EXPECT_FALSE(list[1].contains("frame"));
}

// Covers three stages: no accessibility element for the app, an element with no windows, and a
// window attribute that is not a list. Each gives an empty array, where Inspect::state refuses an
// app without windows.
TEST_F(WindowsTest, MissingOrOddWindowListIsEmpty) {
  EXPECT_EQ(read(Inspect::windows(appPid, 0, platform, allocator)), nlohmann::json::array());
  auto app = fake.accessibility.addApplication(appPid, {});
  EXPECT_EQ(read(Inspect::windows(appPid, 0, platform, allocator)), nlohmann::json::array());
  app->set(Attr::Windows, std::string("not a list"));
  EXPECT_EQ(read(Inspect::windows(appPid, 0, platform, allocator)), nlohmann::json::array());
}

// The permission is off for all four calls, so the last three refusals show that the app is
// checked first.
TEST_F(WindowsTest, ChecksTheAppBeforeThePermission) {
  fake.accessibility.addApplication(appPid, {fakeElement("w")});
  fake.accessibility.isTrusted = false;
  EXPECT_EQ(refusal([&] { (void)Inspect::windows(appPid, 0, platform, allocator); }),
            "no-accessibility: Quenlor Computer Use does not have Accessibility permission.");
  EXPECT_EQ(refusal([&] { (void)Inspect::windows(999, 0, platform, allocator); }),
            "not-running: No app is running with that pid.");
  EXPECT_EQ(refusal([&] { (void)Inspect::windows(104, 0, platform, allocator); }),
            "never: This app can never be used by an agent.");
  // The second argument is the parent's pid. An app that would otherwise be allowed is refused
  // when it is the parent.
  EXPECT_EQ(refusal([&] { (void)Inspect::windows(appPid, appPid, platform, allocator); }),
            "never: This app can never be used by an agent.");
  // No refused call got as far as reading an attribute.
  EXPECT_TRUE(fake.accessibility.reads.empty());
}

}  // namespace

namespace {

TEST_F(WindowsTest, FlagsFramesThatAreRelativeToTheWindow) {
  auto placed = fakeElement("placed");
  placed->set(Attr::Title, std::string("On screen"))
      .set(Attr::Position, point(300, 200))
      .set(Attr::Size, size(400, 300));
  auto unplaced = fakeElement("unplaced");
  unplaced->set(Attr::Title, std::string("Somewhere"))
      .set(Attr::Position, point(0, 0))
      .set(Attr::Size, size(400, 300));
  fake.accessibility.addApplication(appPid, {placed, unplaced});
  // Elements are matched by the name given to fakeElement. The frame is still reported for such a
  // window, and only its entry gains "frameRelativeTo".
  fake.accessibility.windowRelative = {"unplaced"};

  auto list = read(Inspect::windows(appPid, 0, platform, allocator));
  EXPECT_EQ(list, nlohmann::json::parse(R"([
    {"window": 0, "title": "On screen", "frame": {"x": 300, "y": 200, "w": 400, "h": 300}},
    {"window": 1, "title": "Somewhere", "frame": {"x": 0, "y": 0, "w": 400, "h": 300},
     "frameRelativeTo": "window"}
  ])"));
}

}  // namespace
