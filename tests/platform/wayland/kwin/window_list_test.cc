/*
 * Feeds hand-written JSON to the KWin window list parser and checks the windows that come out.
 * entry() supplies a fixed id and pid, so a case spells out only the fields it varies. The cases
 * cover the choice of the content rectangle, the split between native and X11 identities, stacking
 * order, visibility and the bounds on bad input. Text that isn't a JSON array fails as a whole,
 * while a bad field inside a window is dropped on its own and the window stays.
 */
#include "platform/wayland/kwin/window_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fields are pasted in after a comma, so they must be non-empty and have no comma at either
// end.
std::string entry(const std::string& fields) {
  return "{\"id\":\"{3e9372ea-de35-491c-99c4-f3706600ace8}\",\"pid\":42," + fields + "}";
}

// Exact comparison works because the values used, 0.5 and 3.5 included, have exact binary forms.
void expectRect(const WindowRect& r, double x, double y, double w, double h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}

TEST(KWinWindowListTest, ContentIsTheBufferInsideTheFrame) {
  struct Case {
    const char* label;
    std::string fields;
    WindowRect content;
  };
  // A buffer inside the frame is the content: the title bar takes 329 - 292 = 37, and 215 - 37
  // leaves 178. A buffer that reaches beyond the frame holds shadows, so the frame is taken, as it
  // is when the two don't meet. An X11 window keeps its frame unless a client rectangle is given,
  // which then wins.
  const Case cases[] = {
      // KWin's title bar above the buffer: the buffer.
      {"server-decorated",
       "\"frame\":[515,292,249,215],\"buffer\":[515,329,249,178]",
       {515, 329, 249, 178}},
      // Shadows around the frame in the buffer: the frame.
      {"client-decorated",
       "\"frame\":[-67,34,1415,732],\"buffer\":[-93,11,1467,784]",
       {-67, 34, 1415, 732}},
      {"no decoration", "\"frame\":[10,20,300,200],\"buffer\":[10,20,300,200]", {10, 20, 300, 200}},
      {"buffer apart from the frame",
       "\"frame\":[0,0,100,100],\"buffer\":[500,500,10,10]",
       {0, 0, 100, 100}},
      {"frame only", "\"frame\":[1,2,3,4]", {1, 2, 3, 4}},
      {"buffer only", "\"buffer\":[1,2,3,4]", {1, 2, 3, 4}},
      {"Xwayland: the frame, for the X11 rules to narrow",
       "\"x11\":true,\"x11Window\":4194316,\"frame\":[593,340,484,353],\"buffer\":[593,340,484,"
       "353]",
       {593, 340, 484, 353}},
      {"Xwayland with Plasma 6's client geometry",
       "\"x11\":true,\"frame\":[593,340,484,353],\"buffer\":[593,340,484,353],"
       "\"client\":[593,377,484,316]",
       {593, 377, 484, 316}},
      {"fractional", "\"frame\":[0.5,0.5,10,10],\"buffer\":[0.5,3.5,10,7]", {0.5, 3.5, 10, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto list = KWinWindowList::parse("[" + entry(c.fields) + "]");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    expectRect((*list)[0].content, c.content.x, c.content.y, c.content.width, c.content.height);
  }
}

TEST(KWinWindowListTest, ReadsTheFactsOfNativeAndXwaylandWindows) {
  // Each window also carries an identity field of the other kind, marked ignored: a native window
  // must not pick up resourceClass, nor an X11 window appId.
  auto list = KWinWindowList::parse(
      "[" +
      entry("\"appId\":\"org.example.App\",\"caption\":\"Hello\",\"output\":\"Virtual-1\","
            "\"active\":true,\"buffer\":[1,2,3,4],\"resourceClass\":\"ignored\"") +
      ",{\"id\":\"{00a27b4a-224f-41e8-a869-74a1bbe3a1b5}\",\"pid\":7,\"x11\":true,"
      "\"x11Window\":4194316,\"resourceClass\":\"XTerm\",\"resourceName\":\"xterm\","
      "\"appId\":\"ignored\",\"minimized\":true}]");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  const CompositorWindow& native = (*list)[0];
  EXPECT_EQ(native.handle, "{3e9372ea-de35-491c-99c4-f3706600ace8}");
  // The number is derived from the handle, so the two can be matched again later.
  EXPECT_EQ(native.id, KWinWindowList::numberOf(native.handle));
  EXPECT_EQ(native.pid, 42);
  EXPECT_EQ(native.appId, "org.example.App");
  EXPECT_EQ(native.title, "Hello");
  EXPECT_EQ(native.output, "Virtual-1");
  EXPECT_TRUE(native.focused);
  EXPECT_TRUE(native.visible);
  // The entry has no minimized field; absence is read as false, not as unknown.
  EXPECT_EQ(native.minimized, std::optional<bool>(false));
  EXPECT_FALSE(native.xwayland);
  EXPECT_FALSE(native.x11Class);
  ASSERT_TRUE(native.buffer);
  expectRect(*native.buffer, 1, 2, 3, 4);

  const CompositorWindow& x = (*list)[1];
  EXPECT_TRUE(x.xwayland);
  EXPECT_EQ(x.x11Window, 4194316u);
  EXPECT_EQ(x.x11Class, "XTerm");
  EXPECT_EQ(x.x11Instance, "xterm");
  EXPECT_FALSE(x.appId);
  EXPECT_EQ(x.minimized, std::optional<bool>(true));
  EXPECT_FALSE(x.visible);
  EXPECT_FALSE(x.focused);
}

TEST(KWinWindowListTest, OrdersByStackingBottomFirst) {
  // Two windows share stacking 5 and must keep their order in the input, so the sort has to be
  // stable.
  auto list = KWinWindowList::parse(
      "[{\"caption\":\"top\",\"stacking\":9},{\"caption\":\"bottom\",\"stacking\":1},"
      "{\"caption\":\"middle\",\"stacking\":5},{\"caption\":\"also middle\",\"stacking\":5}]");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].title, "bottom");
  EXPECT_EQ((*list)[1].title, "middle");
  EXPECT_EQ((*list)[2].title, "also middle");
  EXPECT_EQ((*list)[3].title, "top");
}

TEST(KWinWindowListTest, HiddenOrMinimisedWindowsAreNotVisible) {
  // The last entry is an empty object. It still counts as a window, and without hidden or
  // minimized it is visible.
  auto list = KWinWindowList::parse(
      "[{\"hidden\":true},{\"minimized\":true},{\"hidden\":false,\"minimized\":false},{}]");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_FALSE((*list)[0].visible);
  EXPECT_FALSE((*list)[1].visible);
  EXPECT_TRUE((*list)[2].visible);
  EXPECT_TRUE((*list)[3].visible);
}

TEST(KWinWindowListTest, HostileListsAreBounded) {
  EXPECT_FALSE(KWinWindowList::parse(""));
  // Valid JSON, but the top level has to be the array itself.
  EXPECT_FALSE(KWinWindowList::parse("{\"windows\":[]}"));
  EXPECT_FALSE(KWinWindowList::parse("[1,2"));
  EXPECT_FALSE(KWinWindowList::parse(std::string(KWinWindowList::maxReplyBytes + 1, ' ')));

  // Fields of the wrong kind or out of range count as absent.
  auto odd = KWinWindowList::parse(
      "[{\"id\":\"{bad id}; drop\",\"pid\":-5,\"caption\":7,\"frame\":[1,2,3],"
      "\"buffer\":[0,0,-1,5],\"x11\":\"yes\",\"active\":1},"
      "{\"pid\":99999999999,\"frame\":[1e300,0,1,1],\"buffer\":[\"a\",0,1,1]},7,\"text\"]");
  ASSERT_TRUE(odd);
  // The number 7 and the text are no objects and are dropped; the two objects stay in spite of
  // their bad fields.
  ASSERT_EQ(odd->size(), 2u);
  EXPECT_EQ((*odd)[0].handle, "");
  EXPECT_EQ((*odd)[0].id, 0u);
  EXPECT_EQ((*odd)[0].pid, 0);
  EXPECT_FALSE((*odd)[0].title);
  EXPECT_FALSE((*odd)[0].buffer);
  EXPECT_FALSE((*odd)[0].xwayland);
  // The 1 given for active is not a JSON boolean, and neither is the text given for x11, so both
  // read as false.
  EXPECT_FALSE((*odd)[0].focused);
  // The frame has three numbers and the buffer a negative width, so no rectangle is left to choose
  // from.
  expectRect((*odd)[0].content, 0, 0, 0, 0);
  // 99999999999 doesn't fit a 32-bit pid; it must become 0 and not wrap into some other process's
  // number.
  EXPECT_EQ((*odd)[1].pid, 0);
  expectRect((*odd)[1].content, 0, 0, 0, 0);

  // At most maxWindows windows, texts cut to maxText bytes and repaired.
  std::string many = "[";
  for (std::size_t i = 0; i < KWinWindowList::maxWindows + 10; ++i) {
    // An entry takes about 5015 bytes. The whole text has to stay within maxReplyBytes, or parse()
    // would refuse it before the window cap is reached.
    many += (i ? ",{\"caption\":\"" : "{\"caption\":\"") + std::string(5000, 'x') + "\"}";
  }
  auto bounded = KWinWindowList::parse(many + "]");
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->size(), KWinWindowList::maxWindows);
  EXPECT_EQ((*bounded)[0].title->size(), KWinWindowList::maxText);
}

TEST(KWinWindowListTest, NumbersAreStableAndNeverZero) {
  EXPECT_EQ(KWinWindowList::numberOf("{a}"), KWinWindowList::numberOf("{a}"));
  EXPECT_NE(KWinWindowList::numberOf("{a}"), KWinWindowList::numberOf("{b}"));
  // A window whose id was refused has id 0, so no handle may be given that number.
  EXPECT_NE(KWinWindowList::numberOf(""), 0u);
}

}  // namespace
