// Snapshots: matching the elements of two looks at a window, and what a
// call with since or with a root of an earlier snapshot gets.
#include "snapshots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_helper_link.h"
#include "session.h"

namespace {

// The fields not set here, such as the frame and the value, keep their defaults, so two elements
// built by this helper can differ only in depth, role and title.
Mcp::Element element(int depth, const char* role, const char* title) {
  Mcp::Element e;
  e.depth = depth;
  e.role = role;
  e.title = std::string(title);
  return e;
}

// Equal elements are paired first, keeping their order; what is left between two pairs is then
// paired by role. In the retitled case the Window and the "=" button pair as equals, which leaves
// StaticText "11" facing StaticText "12", and the shared role joins them. A Button facing a Slider
// stays unpaired although both are titled "a".
TEST(SnapshotMatchTest, SameElementsInOrderThenSameRolesBetweenThem) {
  struct Case {
    const char* what;
    std::vector<Mcp::Element> before;
    std::vector<Mcp::Element> after;
    // One entry per element of before: its position in after, or -1 when it has no partner there.
    // An inserted element shows up only as a skipped position, as with {0, 2, 3}, where 1 is the
    // new button.
    std::vector<int> matched;
  };
  const Case cases[] = {
      {"unchanged",
       {element(0, "Window", "W"), element(1, "Button", "a")},
       {element(0, "Window", "W"), element(1, "Button", "a")},
       {0, 1}},
      {"one inserted shifts the rest",
       {element(0, "Window", "W"), element(1, "Button", "a"), element(1, "Button", "b")},
       {element(0, "Window", "W"), element(1, "Button", "new"), element(1, "Button", "a"),
        element(1, "Button", "b")},
       {0, 2, 3}},
      {"a retitled label is the same label",
       {element(0, "Window", "W"), element(1, "StaticText", "11"), element(1, "Button", "=")},
       {element(0, "Window", "W"), element(1, "StaticText", "12"), element(1, "Button", "=")},
       {0, 1, 2}},
      {"one removed",
       {element(0, "Window", "W"), element(1, "Button", "a"), element(1, "CheckBox", "b")},
       {element(0, "Window", "W"), element(1, "CheckBox", "b")},
       {0, -1, 1}},
      {"another role at that place is another element",
       {element(0, "Window", "W"), element(1, "Button", "a")},
       {element(0, "Window", "W"), element(1, "Slider", "a")},
       {0, -1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Mcp::match(c.before, c.after), c.matched) << c.what;
}

// Moving a whole window must not report its elements as changed, so frames are compared after
// taking off the window's origin. The button lies at 110-100, 220-200 = 10,20 before and at
// 310-300, 420-400 = 10,20 after, which is no change. With the window still at 100,200 the second
// position is 210,220, which is one.
TEST(SnapshotMatchTest, FramesAreComparedWithinTheirWindow) {
  Mcp::Element a = element(1, "Button", "a");
  a.frame = Mcp::Frame{110, 220, 50, 20};
  Mcp::Element moved = a;
  moved.frame = Mcp::Frame{310, 420, 50, 20};
  EXPECT_FALSE(
      Mcp::changed(a, Mcp::Frame{100, 200, 400, 300}, moved, Mcp::Frame{300, 400, 400, 300}));
  EXPECT_TRUE(
      Mcp::changed(a, Mcp::Frame{100, 200, 400, 300}, moved, Mcp::Frame{100, 200, 400, 300}));
  // Without window frames the other fields still count: a value that appears is a change by
  // itself.
  Mcp::Element pressed = a;
  pressed.value = true;
  EXPECT_TRUE(Mcp::changed(a, std::nullopt, pressed, std::nullopt));
}

// Numbers start at 1 and go up by one with each keep, so ten keeps leave 3 to 10 and drop 1 and 2.
// The step i gets number i + 1 and window i % 2, which makes 9 the latest of window 0 and 10 the
// latest of window 1.
TEST(SnapshotStoreTest, KeepsTheLastEight) {
  Mcp::SnapshotStore store;
  for (int i = 0; i < 10; ++i) {
    Mcp::WindowState state;
    state.pid = 7;
    state.window = i % 2;
    store.keep(state);
  }
  EXPECT_EQ(store.find(2), nullptr);
  ASSERT_NE(store.find(3), nullptr);
  EXPECT_EQ(store.latest(7, 0)->number, 9u);
  EXPECT_EQ(store.latest(7, 1)->number, 10u);
  EXPECT_EQ(store.latest(8, 0), nullptr);
  EXPECT_EQ(store.next(), 11u);
}

// Drives a whole session through JSON-RPC text, with a fake helper supplying the window. The
// session lives as long as one test and numbers its snapshots across calls, so the first
// successful look in a test is s1 and the next one s2.
class SinceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.handle(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})",
        nullptr));
  }
  // The helper's reply has to be set before the request is handled, because the session asks for
  // it while handling. An answer without a result, such as a protocol error, comes back as a null
  // document.
  Json::Document call(const std::string& reply, const std::string& arguments) {
    helper.answer(reply);
    std::optional<std::string> answer = session.handle(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_window_state","arguments":)" +
            arguments + "}}",
        nullptr);
    Json::Document document;
    document.Parse(answer.value_or("{}").c_str());
    Json::Document result;
    // The deep copy goes into the allocator of the returned document, since the parsed one and its
    // memory are gone when this function returns.
    if (document.HasMember("result")) result.CopyFrom(document["result"], result.GetAllocator());
    return result;
  }
  static std::string text(const Json::Value& result) {
    return result["content"][0]["text"].GetString();
  }
  static std::string state(const std::string& elements, int window = 0) {
    return R"({"app":{"pid":7,"bundleId":"c","name":"C"},"window":)" + std::to_string(window) +
           R"(,"title":"C","frame":{"x":0,"y":0,"w":300,"h":200},"elements":[)" + elements + "]}";
  }

  // Declared before the session, which is built from it and goes on using it: members are
  // constructed in this order and destroyed in reverse.
  FakeHelperLink helper;
  Mcp::Session session{helper};
};

const std::string before =
    R"({"index":0,"depth":0,"role":"Window","title":"C"},)"
    R"({"index":1,"depth":1,"role":"StaticText","title":"11","frame":{"x":10,"y":10,"w":50,"h":20}},)"
    R"({"index":2,"depth":1,"role":"Button","title":"OK","actions":["Press"]},)"
    R"({"index":3,"depth":1,"role":"Button","title":"Undo","actions":["Press"]})";
const std::string after =
    R"({"index":0,"depth":0,"role":"Window","title":"C"},)"
    R"({"index":1,"depth":1,"role":"Button","title":"New","actions":["Press"]},)"
    R"({"index":2,"depth":1,"role":"StaticText","title":"12","frame":{"x":10,"y":10,"w":50,"h":20}},)"
    R"({"index":3,"depth":1,"role":"Button","title":"OK","actions":["Press"]})";

// The Window and "OK" match as equals, so "OK" moving from index 2 to 3 is not reported. Between
// them the label pairs by role and counts as changed, "New" has no partner and is added, and
// "Undo" after "OK" is removed. Removed and "was" lines carry the s1 index, the others the index
// in s2.
TEST_F(SinceTest, OnlyWhatChangedSinceASnapshot) {
  Json::Document first = call(state(before), R"({"pid":7})");
  EXPECT_STREQ(first["structuredContent"]["snapshot"].GetString(), "s1");
  Json::Document changes = call(state(after), R"({"pid":7,"since":"s1"})");
  EXPECT_EQ(text(changes),
            "app \"C\" (c) pid 7\n"
            "window 0 \"C\" @0,0 300x200; element frames are screen points\n"
            "snapshot s2: changes since s1, among 4 elements read: 1 added, 1 removed, 1 changed\n"
            "+ [1] Button \"New\" actions=Press\n"
            "- s1[3] Button \"Undo\" actions=Press\n"
            "~ [2] StaticText \"12\" @10,10 50x20\n"
            "  was s1[1] StaticText \"11\" @10,10 50x20");
  const Json::Value& since = changes["structuredContent"]["since"];
  EXPECT_STREQ(since["snapshot"].GetString(), "s1");
  EXPECT_EQ(since["added"].Size(), 1u);
  EXPECT_EQ(since["removed"][0]["index"].GetInt(), 3);
  EXPECT_STREQ(since["changed"][0]["was"]["title"].GetString(), "11");
  // Nothing changed since s2.
  Json::Document none = call(state(after), R"({"pid":7,"since":"s2"})");
  EXPECT_NE(
      text(none).find("changes since s2, among 4 elements read: 0 added, 0 removed, 0 changed"),
      std::string::npos)
      << text(none);
}

TEST_F(SinceTest, ARootOfTheLastSnapshotIsFoundAgain) {
  (void)call(state(before), R"({"pid":7})");
  // Element 2 of s1 ("OK") is element 3 now.
  Json::Document rooted = call(state(after), R"({"pid":7,"root":2})");
  // The root was given as an index of s1, but the answer uses the index of the new look.
  EXPECT_EQ(rooted["structuredContent"]["elements"][0]["index"].GetInt(), 3);
  EXPECT_NE(text(rooted).find("\n[3] Button \"OK\""), std::string::npos) << text(rooted);
  // Element 3 of s2 ("OK") is gone in the next look.
  Json::Document gone =
      call(state(before.substr(0, before.find(R"(,{"index":2)"))), R"({"pid":7,"root":3})");
  // The cut reply ends after the label, so no Button is left to pair with. The failure arrives as
  // a tool result with isError set, which is why call() still has a result to return.
  EXPECT_TRUE(gone["isError"].GetBool());
  EXPECT_EQ(text(gone),
            "Element 3 of snapshot s2 is no longer in the window; call without root to see it as "
            "it is now.");
}

TEST_F(SinceTest, ASnapshotOfAnotherWindowOrNoLongerKept) {
  (void)call(state(before), R"({"pid":7})");
  Json::Document other = call(state(before, 1), R"({"pid":7,"window":1,"since":"s1"})");
  EXPECT_TRUE(other["isError"].GetBool());
  EXPECT_EQ(text(other), "Snapshot s1 is of another window (pid 7, window 0).");
  // A number that was never given out gets the same answer as one that has been dropped.
  Json::Document unknown = call(state(before), R"({"pid":7,"since":"s99"})");
  EXPECT_EQ(text(unknown), "Snapshot s99 is not kept (only the last 8 are); call without since.");
}

}  // namespace
