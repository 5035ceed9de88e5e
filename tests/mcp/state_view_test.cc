// What get_window_state shows of a window: the compact rules, each filter,
// max_chars, and the sentence that says what was left out and why.
#include <gtest/gtest.h>

#include <string>

#include "state_select.h"
#include "state_structured.h"
#include "state_text.h"
#include "window_state.h"

namespace {

// A calculator-like window: containers that say nothing, buttons that all
// offer Press, labels that all offer the same generic actions, one label of
// no size and one outside the window.
const char* const calculator = R"({
  "app":{"pid":7,"bundleId":"org.example.Calc","name":"Calculator"},"window":0,"title":"Calc",
  "frame":{"x":100,"y":50,"w":400,"h":300},"truncated":false,
  "elements":[
    {"index":0,"depth":0,"role":"Window","title":"Calc","frame":{"x":100,"y":50,"w":400,"h":300}},
    {"index":1,"depth":1,"role":"Group","frame":{"x":100,"y":50,"w":400,"h":300}},
    {"index":2,"depth":2,"role":"StaticText","title":"Display","value":"Display","frame":{"x":110,"y":60,"w":380,"h":40},"actions":["Copy","SelectAll"]},
    {"index":3,"depth":2,"role":"Group"},
    {"index":4,"depth":3,"role":"Button","title":"7","frame":{"x":110,"y":120,"w":50,"h":40},"actions":["Press"]},
    {"index":5,"depth":3,"role":"Button","title":"8","frame":{"x":170,"y":120,"w":50,"h":40},"actions":["Press"]},
    {"index":6,"depth":3,"role":"Button","title":"9","frame":{"x":230,"y":120,"w":50,"h":40},"actions":["Press","ShowMenu"]},
    {"index":7,"depth":3,"role":"StaticText","title":"hidden","frame":{"x":0,"y":0,"w":0,"h":0},"actions":["Copy","SelectAll"]},
    {"index":8,"depth":3,"role":"StaticText","title":"far","frame":{"x":900,"y":900,"w":10,"h":10},"actions":["Copy","SelectAll"]},
    {"index":9,"depth":2,"role":"TextField","value":"","frame":{"x":110,"y":200,"w":200,"h":30}},
    {"index":10,"depth":2,"role":"StaticText","title":"Total","value":"12","frame":{"x":110,"y":240,"w":100,"h":20},"actions":["Copy","SelectAll"]},
    {"index":11,"depth":2,"role":"StaticText","title":"x","value":"x","frame":{"x":300,"y":240,"w":10,"h":10},"actions":["Copy","SelectAll"]}
  ]})";

// Runs a helper reply through the whole path: parse, read into a state, select, render. The
// results of the last render() stay in the members, so a test can check the selection or build the
// structured form from the same state afterwards.
class StateViewTest : public ::testing::Test {
 protected:
  std::string render(const char* json, const Mcp::ViewOptions& options,
                     Mcp::StateText::Facts facts = {}) {
    reply_ = Json::parse(json);
    EXPECT_TRUE(reply_);
    state_ = Mcp::readWindowState(*reply_);
    selection_ = Mcp::select(state_, options);
    return Mcp::StateText::render(state_, selection_, options, facts);
  }
  // The text without the app and window lines.
  std::string body(const char* json, const Mcp::ViewOptions& options) {
    // The inner find gives the end of the first line, the outer one the end of the second, and the
    // text starts just after that. Tests that use this compare from the "shown" line on.
    std::string text = render(json, options);
    return text.substr(text.find('\n', text.find('\n') + 1) + 1);
  }

  std::optional<Json::Document> reply_;
  Mcp::WindowState state_;
  Mcp::Selection selection_;
};

// Compact output drops what repeats. A value equal to the title is left out ("Display", "x") while
// "Total" keeps its 12, and actions shared by a role move to one line at the top, so button 9
// lists only ShowMenu. Indentation follows the ancestors that are shown: button 7 has depth 3 but
// one space, as both groups above it are gone. An empty value still counts as something to say,
// which keeps the TextField.
TEST_F(StateViewTest, CompactIsTheDefault) {
  EXPECT_EQ(render(calculator, {}),
            "app \"Calculator\" (org.example.Calc) pid 7\n"
            "window 0 \"Calc\" @100,50 400x300; element frames are screen points\n"
            "shown 8 of 12 elements; left out: 2 empty (no text, no action), 1 of no size, 1 "
            "outside the window (compact=false shows the empty, sizeless and outside ones)\n"
            "every StaticText shown offers Copy,SelectAll (left out of its line)\n"
            "every Button shown offers Press (left out of its line)\n"
            "[0] Window \"Calc\" @100,50 400x300\n"
            " [2] StaticText \"Display\" @110,60 380x40\n"
            " [4] Button \"7\" @110,120 50x40\n"
            " [5] Button \"8\" @170,120 50x40\n"
            " [6] Button \"9\" @230,120 50x40 actions=ShowMenu\n"
            " [9] TextField value=\"\" @110,200 200x30\n"
            " [10] StaticText \"Total\" value=\"12\" @110,240 100x20\n"
            " [11] StaticText \"x\" @300,240 10x10");
}

// With compact off, indentation is two spaces per depth of the element itself, values equal to the
// title are printed, and each line carries its own actions. Nothing is left out, so the first line
// gives no reasons.
TEST_F(StateViewTest, TheFullRenderingSaysEverything) {
  Mcp::ViewOptions full;
  full.compact = false;
  EXPECT_EQ(
      body(calculator, full),
      "shown 12 of 12 elements\n"
      "[0] Window \"Calc\" @100,50 400x300\n"
      "  [1] Group @100,50 400x300\n"
      "    [2] StaticText \"Display\" value=\"Display\" @110,60 380x40 actions=Copy,SelectAll\n"
      "    [3] Group\n"
      "      [4] Button \"7\" @110,120 50x40 actions=Press\n"
      "      [5] Button \"8\" @170,120 50x40 actions=Press\n"
      "      [6] Button \"9\" @230,120 50x40 actions=Press,ShowMenu\n"
      "      [7] StaticText \"hidden\" @0,0 0x0 actions=Copy,SelectAll\n"
      "      [8] StaticText \"far\" @900,900 10x10 actions=Copy,SelectAll\n"
      "    [9] TextField value=\"\" @110,200 200x30\n"
      "    [10] StaticText \"Total\" value=\"12\" @110,240 100x20 actions=Copy,SelectAll\n"
      "    [11] StaticText \"x\" value=\"x\" @300,240 10x10 actions=Copy,SelectAll");
}

// Each element left out is counted under one reason, so shown and left out add up to 12 in each
// case: 5 + 2 + 1 + 1 + 3 for interactive_only. That makes the order of the reasons visible, since
// an element can fit several of them.
TEST_F(StateViewTest, EachFilterLeavesOutWhatItSaysAndSaysHowMany) {
  struct Case {
    const char* what;
    Mcp::ViewOptions options;
    std::string lines;
  };
  Mcp::ViewOptions interactive, depth, root, query, rootAndQuery;
  // The Window stays although it has no action, and so does the TextField, which offers none
  // either.
  interactive.interactiveOnly = true;
  // Elements 4 to 8 have depth 3. The sizeless label 7 and the far label 8 are among them and
  // count as too deep, so those two reasons are missing from the sentence.
  depth.maxDepth = 2;
  // Being outside the root is counted before being empty: group 1 is one of the six outside,
  // together with 0, 2, 9, 10 and 11.
  root.root = 3;
  // Matching ignores case. The Window does not match but is shown above the match, and it is not
  // among the six counted as not matching.
  query.query = "tOTal";
  // Both filters apply: buttons 7 and 9 are inside the root but do not match, while the root
  // itself is shown without matching. With a single Button left there is nothing to share, so
  // Press stays on its line instead of moving to the top.
  rootAndQuery.root = 3;
  rootAndQuery.query = "8";
  const Case cases[] = {
      {"interactive_only", interactive,
       // Labels offer only the actions every label offers: not interactive.
       "shown 5 of 12 elements; left out: 2 empty (no text, no action), 1 of no size, 1 outside "
       "the window, 3 not interactive (compact=false shows the empty, sizeless and outside "
       "ones)\n"
       "every Button shown offers Press (left out of its line)\n"
       "[0] Window \"Calc\" @100,50 400x300\n"
       " [4] Button \"7\" @110,120 50x40\n"
       " [5] Button \"8\" @170,120 50x40\n"
       " [6] Button \"9\" @230,120 50x40 actions=ShowMenu\n"
       " [9] TextField value=\"\" @110,200 200x30"},
      {"max_depth", depth,
       "shown 5 of 12 elements; left out: 5 deeper than max_depth 2, 2 empty (no text, no "
       "action) (compact=false shows the empty, sizeless and outside ones)\n"
       "every StaticText shown offers Copy,SelectAll (left out of its line)\n"
       "[0] Window \"Calc\" @100,50 400x300\n"
       " [2] StaticText \"Display\" @110,60 380x40\n"
       " [9] TextField value=\"\" @110,200 200x30\n"
       " [10] StaticText \"Total\" value=\"12\" @110,240 100x20\n"
       " [11] StaticText \"x\" @300,240 10x10"},
      {"root", root,
       // The root is shown even when it says nothing.
       "shown 4 of 12 elements; left out: 6 outside root [3], 1 of no size, 1 outside the "
       "window (compact=false shows the empty, sizeless and outside ones)\n"
       "every Button shown offers Press (left out of its line)\n"
       "[3] Group\n"
       " [4] Button \"7\" @110,120 50x40\n"
       " [5] Button \"8\" @170,120 50x40\n"
       " [6] Button \"9\" @230,120 50x40 actions=ShowMenu"},
      {"query", query,
       "shown 2 of 12 elements; left out: 2 empty (no text, no action), 1 of no size, 1 outside "
       "the window, 6 not matching query \"tOTal\" (compact=false shows the empty, sizeless and "
       "outside ones)\n"
       "[0] Window \"Calc\" @100,50 400x300\n"
       " [10] StaticText \"Total\" value=\"12\" @110,240 100x20 actions=Copy,SelectAll"},
      {"root and query", rootAndQuery,
       "shown 2 of 12 elements; left out: 6 outside root [3], 1 of no size, 1 outside the "
       "window, 2 not matching query \"8\" (compact=false shows the empty, sizeless and outside "
       "ones)\n"
       "[3] Group\n"
       " [5] Button \"8\" @170,120 50x40 actions=Press"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(calculator, c.options), c.lines) << c.what;
}

// The limit applies to the element lines; the sentence above them is not charged against it, or
// three lines would not fit into 150. The next line, "    [3] Group", would take another 13
// characters and go past the limit, so it is dropped whole along with those after it.
TEST_F(StateViewTest, MaxCharsCutsWholeLinesAndSaysSo) {
  Mcp::ViewOptions small;
  small.compact = false;
  // The first three lines take 143 bytes with their line ends.
  small.maxChars = 150;
  EXPECT_EQ(
      body(calculator, small),
      "shown 3 of 12 elements; left out: 9 past max_chars 150 (narrow with root, "
      "max_depth, interactive_only or query, or raise max_chars)\n"
      "[0] Window \"Calc\" @100,50 400x300\n"
      "  [1] Group @100,50 400x300\n"
      "    [2] StaticText \"Display\" value=\"Display\" @110,60 380x40 actions=Copy,SelectAll");
  // The 12 elements less the 3 shown; the count sits in the selection beside those of the other
  // filters.
  EXPECT_EQ(selection_.counts[static_cast<std::size_t>(Mcp::LeftOut::maxChars)], 9u);
  // A single line longer than max_chars is cut itself.
  small.maxChars = 20;
  // What remains of the line is its first 20 characters, up to "@1", and the marker comes on top
  // of the limit. The substr drops the "shown" sentence.
  EXPECT_EQ(body(calculator, small).substr(body(calculator, small).find('\n') + 1),
            "[0] Window \"Calc\" @1 [line cut at max_chars]");
}

// The reply says only that the walk was truncated; the reason is worked out from the facts about
// the call. Reaching max_nodes is tested first, then slowness, and the reply size is what remains.
// Two elements were read, and a cut walk means there was at least one more, hence "at least 3".
TEST_F(StateViewTest, AWalkCutShortSaysWhichLimitCutIt) {
  const char* cut = R"({"window":0,"truncated":true,"elements":[
    {"index":0,"depth":0,"role":"Window"},{"index":1,"depth":1,"role":"Button","title":"a"}]})";
  struct Case {
    std::int64_t maxNodes;
    bool slow;
    std::string sentence;
    const char* key;
  };
  const Case cases[] = {
      {2, false,
       "shown 2 of at least 3 elements; the walk stopped at the node budget (max_nodes 2; up to "
       "1500 reads more)",
       "nodeBudget"},
      // A slow walk that also spent its budget: the budget is what cut it.
      {2, true,
       "shown 2 of at least 3 elements; the walk stopped at the node budget (max_nodes 2; up to "
       "1500 reads more)",
       "nodeBudget"},
      {400, true,
       "shown 2 of at least 3 elements; the walk stopped at the helper's time limit of 10 s: the "
       "app answered slowly, and a larger max_nodes would not read more",
       "timeLimit"},
      {400, false,
       "shown 2 of at least 3 elements; the walk stopped at the helper's limit on the size of one "
       "reply",
       "replySize"},
  };
  for (const Case& c : cases) {
    Mcp::StateText::Facts facts;
    facts.maxNodes = c.maxNodes;
    facts.slow = c.slow;
    std::string text = render(cut, {}, facts);
    // Skips the app and window lines, then keeps the one sentence under test.
    std::string line = text.substr(text.find("shown"));
    line = line.substr(0, line.find('\n'));
    EXPECT_EQ(line, c.sentence);
    // Reads the state_ that render() has just filled, so it has to come after it. The structured
    // key must name the same limit as the sentence.
    EXPECT_STREQ(Mcp::StateStructured::walkCut(state_, facts), c.key);
  }
}

// The scale comes from the widths: 1568 pixels over 400 points is 3.92. Button "in" runs from
// 390,290 to 410,310 and sticks out past the corner at 400,300, but part of it is inside, so it is
// shown. Button "out" starts at x 400, right on the edge, and shares no area with the window. The
// reply has no app, which gives the empty names and pid 0.
TEST_F(StateViewTest, FramesRelativeToTheWindowAreSaidAndMapToScreenshotPixels) {
  const char* relative = R"({"window":0,"title":"T","frameRelativeTo":"window",
    "frame":{"x":0,"y":0,"w":400,"h":300},
    "png":"iVBORw0KGgoAAAANSUhEUgAABiAAAAOsCAYAAADDVX6J",
    "elements":[{"index":0,"depth":0,"role":"Window","frame":{"x":0,"y":0,"w":400,"h":300}},
                {"index":1,"depth":1,"role":"Button","title":"in","frame":{"x":390,"y":290,"w":20,"h":20}},
                {"index":2,"depth":1,"role":"Button","title":"out","frame":{"x":400,"y":10,"w":20,"h":20}}]})";
  std::string text = render(relative, {});
  EXPECT_EQ(text,
            "app \"\" (\"\") pid 0\n"
            "window 0 \"T\" @0,0 400x300; where it lies on screen is unknown: element frames are "
            "points relative to the window's top-left corner\n"
            "screenshot 1568x940 pixels, 3.92 pixels per point: the pixel of frame point x,y is "
            "((x - 0) * 3.92, (y - 0) * 3.92)\n"
            "shown 2 of 3 elements; left out: 1 outside the window (compact=false shows the "
            "empty, sizeless and outside ones)\n"
            "[0] Window @0,0 400x300\n"
            " [1] Button \"in\" @390,290 20x20");
  // Exists to lend its allocator to the structured value, and so has to outlive it.
  Json::Document document;
  Json::Value structured =
      Mcp::StateStructured::build(state_, selection_, {}, document.GetAllocator());
  EXPECT_EQ(Json::write(structured["coordinates"]),
            R"({"space":"window","windowOrigin":{"x":0,"y":0}})");
  EXPECT_EQ(Json::write(structured["screenshot"]),
            R"({"width":1568,"height":940,"pixelsPerPoint":3.92})");
  // Reasons that left nothing out have no key here.
  EXPECT_EQ(Json::write(structured["leftOut"]), R"({"offWindow":1})");
}

// A depth may be at most one more than that of the element before it, so the jump from 0 to 3
// becomes depth 1 under element 0. C at depth 2 hangs under B, the nearest element above it with
// depth 1. D claims depth 0, but the first element stays the only root, so D becomes its child at
// depth 1.
TEST_F(StateViewTest, ParentsAreRebuiltFromDepthsEvenWhenTheyJump) {
  const char* jumpy = R"({"elements":[
    {"index":0,"depth":0,"role":"Window"},{"index":1,"depth":3,"role":"A"},
    {"index":2,"depth":1,"role":"B"},{"index":3,"depth":2,"role":"C"},{"index":4,"depth":0,"role":"D"}]})";
  std::optional<Json::Document> reply = Json::parse(jumpy);
  ASSERT_TRUE(reply);
  Mcp::WindowState state = Mcp::readWindowState(*reply);
  // The depth is checked with the parent because reading corrects both: the depths 0, 3, 1, 2, 0
  // come out as 0, 1, 1, 2, 1.
  std::vector<std::pair<int, int>> depthAndParent;
  for (const Mcp::Element& e : state.elements) depthAndParent.emplace_back(e.depth, e.parent);
  EXPECT_EQ(depthAndParent,
            (std::vector<std::pair<int, int>>{{0, -1}, {1, 0}, {1, 0}, {2, 2}, {1, 0}}));
}

}  // namespace
