/*
 * Builds small trees of fake accessibility elements and checks the JSON made from them:
 * Inspect::node for one element's record, Inspect::removeAX for names, and Inspect::walk for the
 * flat list of a whole window. The fake logs each attribute read by element label, so the tests
 * can also prove the order of reads and that something was not read. The walk tests take its
 * limits one at a time (node count, depth, deadline and bytes) and check both the records kept and
 * the truncated flag. The last ones replace the accessibility part to watch the scope a walk opens
 * around its reads.
 */
#include "inspect/node_tree.h"

#include <algorithm>

#include "inspect_fixture.h"

namespace {

// The label is both the key in the read log and the title in the record, so outline, visited and
// childrenRead all speak of an element by the same name.
FakeElementRef element(const std::string& label, const std::string& role = "AXGroup") {
  auto e = fakeElement(label);
  e->set(Attr::Role, role).set(Attr::Title, label);
  return e;
}

// The children attribute holds a vector of ElementRef, so the list is converted rather than stored
// as FakeElementRef.
void adopt(const FakeElementRef& parent, const std::vector<FakeElementRef>& children) {
  parent->set(Attr::Children, std::vector<ElementRef>(children.begin(), children.end()));
}

class NodeTest : public InspectTest {
 protected:
  // Index 3 and depth 2 are arbitrary but differ from each other, so a record that swapped them
  // would not match.
  nlohmann::json record(const FakeElementRef& e) {
    return read(Inspect::node(e, 3, 2, platform, allocator));
  }
  // Counts over the whole log of the test, so an element recorded twice counts twice.
  int valueReads(const std::string& label) const {
    return static_cast<int>(std::count(fake.accessibility.reads.begin(),
                                       fake.accessibility.reads.end(),
                                       std::pair<std::string, Attr>(label, Attr::Value)));
  }
};

TEST_F(NodeTest, FullRecordInReadOrder) {
  auto e = fakeElement("button");
  e->set(Attr::Role, std::string("AXButton"))
      .set(Attr::Subrole, std::string("AXCloseButton"))
      .set(Attr::Title, std::string("Close"))
      .set(Attr::Description, std::string("Closes the window"))
      .set(Attr::Value, std::int64_t{1})
      .set(Attr::Enabled, false)
      .set(Attr::Focused, true)
      .set(Attr::Position, GeometryValue{GeometryValue::Kind::Point, 1.5, 2})
      .set(Attr::Size, GeometryValue{GeometryValue::Kind::Size, 3, 4.5});
  e->actions = std::vector<std::string>{"AXPress", "AXShowMenu"};
  // The frame is rounded to whole numbers with halves going up: 1.5 gives 2 and 4.5 gives 5.
  // Comparing JSON objects ignores the order of keys, which is why the order of reads is checked
  // separately below.
  EXPECT_EQ(record(e), nlohmann::json::parse(R"({
    "index": 3, "depth": 2, "role": "Button", "subrole": "CloseButton", "title": "Close",
    "description": "Closes the window", "value": 1, "enabled": false, "focused": true,
    "frame": {"x": 2, "y": 2, "w": 3, "h": 5}, "actions": ["Press", "ShowMenu"]})"));
  std::vector<Attr> order;
  for (const auto& [label, attr] : fake.accessibility.reads) order.push_back(attr);
  // Role and subrole have to come before the value, because they decide whether the value may be
  // read at all.
  EXPECT_EQ(order, (std::vector<Attr>{Attr::Role, Attr::Subrole, Attr::Title, Attr::Description,
                                      Attr::Value, Attr::Enabled, Attr::Focused, Attr::Position,
                                      Attr::Size}));
  // Actions are logged apart from the attributes, and one record asks for them once.
  EXPECT_EQ(fake.accessibility.actionReads, std::vector<std::string>{"button"});
}

TEST_F(NodeTest, BareElementHasAnEmptyRoleOnly) {
  EXPECT_EQ(record(fakeElement("bare")),
            nlohmann::json::parse(R"({"index": 3, "depth": 2, "role": ""})"));
  auto odd = fakeElement("odd");
  // A role that is not text becomes "", and a description that is not text is dropped. An empty
  // title is left out, but an empty subrole is kept. Enabled true, focused false and an empty
  // action list are the ordinary state and are not written.
  odd->set(Attr::Role, std::int64_t{5})
      .set(Attr::Subrole, std::string(""))
      .set(Attr::Title, std::string(""))
      .set(Attr::Description, true)
      .set(Attr::Enabled, true)
      .set(Attr::Focused, false);
  odd->actions = std::vector<std::string>{};
  EXPECT_EQ(record(odd),
            nlohmann::json::parse(R"({"index": 3, "depth": 2, "role": "", "subrole": ""})"));
  // The integers 0 and 1 do not stand in for booleans; if they did, both keys would appear here.
  odd->set(Attr::Enabled, std::int64_t{0}).set(Attr::Focused, std::int64_t{1});
  EXPECT_FALSE(record(odd).contains("enabled"));
  EXPECT_FALSE(record(odd).contains("focused"));
}

// The name is passed over once from left to right: "AAXX" loses its middle pair and the "AX" that
// then forms stays. Only capital letters match, and the "Ä" shows that a letter merely resembling
// A does not count.
TEST_F(NodeTest, RemovesEveryAXPair) {
  const std::pair<std::string, std::string> cases[] = {
      {"AXButton", "Button"}, {"MyAXThing", "MyThing"}, {"AXAXAX", ""}, {"AAXX", "AX"},
      {"ax", "ax"},           {"aX Ax", "aX Ax"},       {"XA", "XA"},   {"", ""},
      {"AXÄX", "ÄX"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(Inspect::removeAX(in), out) << in;
}

TEST_F(NodeTest, RedactsSecureTextFieldsWithoutReadingTheirValue) {
  // Either the role or the subrole is enough to make a field secure, so each is tried alone.
  auto bySubrole = fakeElement("by-subrole");
  bySubrole->set(Attr::Role, std::string("AXTextField"))
      .set(Attr::Subrole, std::string("AXSecureTextField"))
      .set(Attr::Value, std::string("hunter2"));
  auto byRole = fakeElement("by-role");
  // The value is a number here, and the record must still show the same text in its place.
  byRole->set(Attr::Role, std::string("AXSecureTextField")).set(Attr::Value, std::int64_t{7});
  // The subrole has to match in full; one that merely starts with the secure name is an ordinary
  // field.
  auto lookalike = fakeElement("lookalike");
  lookalike->set(Attr::Role, std::string("AXTextField"))
      .set(Attr::Subrole, std::string("AXSecureTextFieldX"))
      .set(Attr::Value, std::string("shown"));

  auto first = record(bySubrole);
  EXPECT_EQ(first["role"], "TextField");
  EXPECT_EQ(first["subrole"], "SecureTextField");
  EXPECT_EQ(first["secure"], true);
  EXPECT_EQ(first["value"], "[redacted]");
  auto second = record(byRole);
  EXPECT_EQ(second["role"], "SecureTextField");
  EXPECT_FALSE(second.contains("subrole"));
  EXPECT_EQ(second["secure"], true);
  EXPECT_EQ(second["value"], "[redacted]");
  auto third = record(lookalike);
  EXPECT_FALSE(third.contains("secure"));
  EXPECT_EQ(third["value"], "shown");

  // A redacted output would look the same if the value had been fetched and thrown away, so the
  // log is checked too. The one read of the lookalike shows that the counter works.
  EXPECT_EQ(valueReads("by-subrole"), 0);
  EXPECT_EQ(valueReads("by-role"), 0);
  EXPECT_EQ(valueReads("lookalike"), 1);
}

// Numbers, booleans and non-empty text are carried over with their type, and text of more than 500
// characters is cut and given an ellipsis. Geometry, lists, empty text and absent values leave the
// key out. -9000000000 does not fit in 32 bits, so it would be damaged by a narrower integer.
TEST_F(NodeTest, ValueRule) {
  struct Case {
    AttrValue value;
    nlohmann::json expected;  // null: no "value" key
  };
  const Case cases[] = {
      {std::int64_t{1}, 1},
      {std::int64_t{-9000000000}, -9000000000},
      {0.25, 0.25},
      {true, true},
      {false, false},
      {std::string("hello"), "hello"},
      {std::string(""), nullptr},
      {std::string(600, 'v'), std::string(500, 'v') + "\u2026"},
      {GeometryValue{GeometryValue::Kind::Point, 1, 2}, nullptr},
      {std::vector<ElementRef>{fakeElement("child")}, nullptr},
      {std::vector<std::string>{"a"}, nullptr},
      {std::monostate{}, nullptr},
      // JSON cannot carry these numbers; the key is left out so that the
      // reply can still be written.
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
      {std::numeric_limits<double>::infinity(), nullptr},
  };
  for (const Case& c : cases) {
    auto e = fakeElement("v");
    e->set(Attr::Value, c.value);
    auto got = record(e);
    // A missing key is checked with contains, since null in the table means absence and not a JSON
    // null.
    if (c.expected.is_null()) {
      EXPECT_FALSE(got.contains("value")) << got.dump();
    } else {
      EXPECT_EQ(got["value"], c.expected) << got.dump();
    }
  }
}

TEST_F(NodeTest, ClipsTitleAndDescriptionAt300) {
  auto e = fakeElement("long");
  // One text is a character over the limit and the other exactly at it: 301 is cut to 300 plus an
  // ellipsis, while 300 stays whole.
  e->set(Attr::Title, std::string(301, 't')).set(Attr::Description, std::string(300, 'd'));
  auto got = record(e);
  EXPECT_EQ(got["title"], std::string(300, 't') + "\u2026");
  EXPECT_EQ(got["description"], std::string(300, 'd'));
}

// Texts of few characters can still be long: every text is clipped by bytes
// too, action names included.
TEST_F(NodeTest, ClipsTextsAndActionNamesByBytes) {
  // A combining accent takes two bytes in UTF-8 and joins the letter before it, so a limit on
  // characters alone would let the whole text through.
  std::string acute = "\u0301";
  std::string huge = "x";
  for (int i = 0; i < 5000; ++i) huge += acute;  // one character of 10,001 bytes
  auto e = fakeElement("fat");
  e->set(Attr::Title, huge).set(Attr::Description, huge).set(Attr::Value, huge);
  e->actions = std::vector<std::string>{"AXPress", "AX" + std::string(32000, 'b'), "AXShowMenu"};
  auto got = record(e);
  std::string title = got["title"];
  std::string value = got["value"];
  // The cut falls between accents, not inside one: 1 + 2 × 1,199 = 2,399 bytes, where another
  // accent would give 2,401. The value has more room, 1 + 2 × 1,999 = 3,999. The 3 added is the
  // ellipsis in UTF-8.
  EXPECT_EQ(title.size(), 2399u + 3u);
  EXPECT_EQ(got["description"], title);
  EXPECT_EQ(value.size(), 3999u + 3u);
  // The "AX" is removed before clipping, so 64 letters of the name itself remain. Its neighbours
  // are untouched and the order is kept.
  EXPECT_EQ(got["actions"],
            nlohmann::json::array({"Press", std::string(64, 'b') + "\u2026", "ShowMenu"}));
}

class WalkTest : public InspectTest {
 protected:
  // Leaves the deadline and the byte budget at their defaults; tests of those two call
  // Inspect::walk directly.
  Inspect::WalkResult walk(const FakeElementRef& window, std::int64_t budget) {
    return Inspect::walk(window, budget, platform, allocator);
  }
  // "title:depth" of each record, checking that "index" counts from 0.
  std::vector<std::string> outline(const Inspect::WalkResult& result) {
    std::vector<std::string> out;
    auto list = read(result.elements);
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i]["index"], i);
      out.push_back(list[i]["title"].get<std::string>() + ":" +
                    std::to_string(list[i]["depth"].get<int>()));
    }
    return out;
  }
  // Tells whether the walk asked this element for its children, which is how the depth test sees
  // where it stopped.
  bool childrenRead(const std::string& label) const {
    return std::count(fake.accessibility.reads.begin(), fake.accessibility.reads.end(),
                      std::pair<std::string, Attr>(label, Attr::Children)) > 0;
  }
  // True if any attribute of the element was read. The log is not cleared between walks in a test,
  // so a check for false has to come before a walk that does reach the element.
  bool visited(const std::string& label) const {
    return std::any_of(fake.accessibility.reads.begin(), fake.accessibility.reads.end(),
                       [&](const auto& r) { return r.first == label; });
  }
};

TEST_F(WalkTest, WindowWithoutChildrenGivesOneRecord) {
  auto window = element("W", "AXWindow");
  auto result = walk(window, 400);
  EXPECT_EQ(outline(result), std::vector<std::string>{"W:0"});
  EXPECT_FALSE(result.truncated);
  // Children that are not a list count as no children, and the window is still listed.
  window->set(Attr::Children, std::string("not a list"));
  EXPECT_EQ(outline(walk(window, 400)), std::vector<std::string>{"W:0"});
}

TEST_F(WalkTest, ListsInDepthFirstPreOrder) {
  auto window = element("W", "AXWindow");
  auto a = element("A"), b = element("B"), c = element("C"), d = element("D");
  adopt(window, {a, b});
  adopt(a, {c});
  adopt(c, {d});
  auto result = walk(window, 400);
  // All of A's subtree comes before its sibling B, so a reader can rebuild the tree from the order
  // and the depths.
  EXPECT_EQ(outline(result), (std::vector<std::string>{"W:0", "A:1", "C:2", "D:3", "B:1"}));
  EXPECT_FALSE(result.truncated);
}

TEST_F(WalkTest, BudgetStopsTheWalk) {
  auto leafWindow = element("L", "AXWindow");
  auto one = walk(leafWindow, 1);
  EXPECT_EQ(outline(one), std::vector<std::string>{"L:0"});
  // Using up the budget is not by itself a cut: the window has nothing further to list.
  EXPECT_FALSE(one.truncated);

  auto window = element("W", "AXWindow");
  auto a = element("A"), b = element("B"), c = element("C");
  adopt(window, {a, b});
  adopt(a, {c});
  auto cut = walk(window, 1);
  EXPECT_EQ(outline(cut), std::vector<std::string>{"W:0"});
  // The window's child list is enough to know that something is missing; A and B themselves are
  // not read.
  EXPECT_TRUE(cut.truncated);
  EXPECT_FALSE(visited("A"));
  EXPECT_FALSE(visited("B"));

  auto three = walk(window, 3);
  // Depth comes first even when the budget is short: C is listed and B, a direct child of the
  // window, is the one dropped.
  EXPECT_EQ(outline(three), (std::vector<std::string>{"W:0", "A:1", "C:2"}));
  EXPECT_TRUE(three.truncated);

  // The last record that fits is also the last element: nothing was dropped.
  auto exact = walk(window, 4);
  EXPECT_EQ(outline(exact), (std::vector<std::string>{"W:0", "A:1", "C:2", "B:1"}));
  EXPECT_FALSE(exact.truncated);
}

// A window with more children than the budget can reach: the walk still
// tells that it was cut, and stops exactly at the budget.
TEST_F(WalkTest, ManyChildrenStillTellTheWalkWasCut) {
  auto window = element("W", "AXWindow");
  std::vector<FakeElementRef> kids;
  for (int i = 0; i < 50; ++i) kids.push_back(element("k" + std::to_string(i)));
  adopt(window, kids);
  // The tree has 51 elements, the window and 50 children, so 50 is the largest budget that still
  // drops one.
  for (std::int64_t budget : {2, 3, 50}) {
    auto result = walk(window, budget);
    EXPECT_EQ(result.elements.Size(), budget) << budget;
    EXPECT_TRUE(result.truncated) << budget;
  }
  auto all = walk(window, 51);
  EXPECT_EQ(all.elements.Size(), 51u);
  EXPECT_FALSE(all.truncated);
}

// Past the request's deadline the walk stops after the window's own record
// and says it was cut: reads past it are absent, so even a window that shows
// no children may have some.
TEST_F(WalkTest, DeadlineStopsTheWalk) {
  auto window = element("W", "AXWindow");
  auto a = element("A"), b = element("B");
  adopt(window, {a, b});
  // The present moment serves as the deadline, so it has been reached by the time the walk looks
  // at the clock.
  auto past = std::chrono::steady_clock::now();
  auto result = Inspect::walk(window, 400, platform, allocator, past);
  EXPECT_EQ(outline(result), std::vector<std::string>{"W:0"});
  EXPECT_TRUE(result.truncated);
  EXPECT_FALSE(visited("A"));

  auto leaf = element("L", "AXWindow");
  auto alone = Inspect::walk(leaf, 400, platform, allocator, past);
  EXPECT_EQ(outline(alone), std::vector<std::string>{"L:0"});
  // The same leaf under a used-up node budget is not marked as cut; here it is, because its lack
  // of children cannot be relied on.
  EXPECT_TRUE(alone.truncated);

  auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
  auto whole = Inspect::walk(window, 400, platform, allocator, later);
  EXPECT_EQ(outline(whole), (std::vector<std::string>{"W:0", "A:1", "B:1"}));
  EXPECT_FALSE(whole.truncated);
}

TEST_F(WalkTest, NeverGoesBelowDepth40) {
  auto window = element("d0", "AXWindow");
  auto parent = window;
  // Builds a single chain from d0 to d42, two levels deeper than the walk goes.
  for (int depth = 1; depth <= 42; ++depth) {
    auto child = element(named("d", depth));
    adopt(parent, {child});
    parent = child;
  }
  auto result = walk(window, 1500);
  auto list = outline(result);
  ASSERT_EQ(list.size(), 41u);
  EXPECT_EQ(list.back(), "d40:40");
  // Stopping at the depth limit is not reported as a cut. The children of d40 are not asked for,
  // so the walk does not learn that d41 exists.
  EXPECT_FALSE(result.truncated);
  EXPECT_TRUE(childrenRead("d39"));
  EXPECT_FALSE(childrenRead("d40"));
  EXPECT_FALSE(visited("d41"));
}

TEST_F(WalkTest, FullBudgetOnALargeTree) {
  auto window = element("W", "AXWindow");
  std::vector<FakeElementRef> children;
  for (int i = 0; i < 2000; ++i) children.push_back(element(named("c", i)));
  adopt(window, children);
  auto result = walk(window, Inspect::maxNodes);
  auto list = outline(result);
  ASSERT_EQ(list.size(), 1500u);
  EXPECT_EQ(list[1], "c0:1");
  // The window takes one of the 1,500 places, which leaves 1,499 for children: c0 to c1498.
  EXPECT_EQ(list.back(), "c1498:1");
  EXPECT_TRUE(result.truncated);
}

// Past the byte budget the walk stops adding records and says it was cut;
// the window's own record is always listed.
TEST_F(WalkTest, ByteBudgetStopsTheWalk) {
  auto window = element("W", "AXWindow");
  std::vector<FakeElementRef> kids;
  for (int i = 0; i < 5; ++i) kids.push_back(element(named("k", i)));
  adopt(window, kids);
  // The records' sizes as sent, each after the first with its comma.
  auto whole = walk(window, 400);
  ASSERT_EQ(whole.elements.Size(), 6u);
  std::vector<std::size_t> sizes;
  for (const auto& record : whole.elements.GetArray()) {
    // The comma is charged to the record that follows it, so the first record has none.
    sizes.push_back(*Json::writtenSize(record) + (sizes.empty() ? 0 : 1));
  }
  // The exact cost of the window, k0 and k1. One byte less must drop k1, while exactly this many
  // must keep it.
  std::size_t three = sizes[0] + sizes[1] + sizes[2];
  struct Case {
    std::size_t bytes;
    std::vector<std::string> outline;
    bool truncated;
  };
  const Case cases[] = {
      {0, {"W:0"}, true},
      {three - 1, {"W:0", "k0:1"}, true},
      {three, {"W:0", "k0:1", "k1:1"}, true},
      {Inspect::elementBytes, {"W:0", "k0:1", "k1:1", "k2:1", "k3:1", "k4:1"}, false},
  };
  for (const Case& c : cases) {
    // The largest time point means no deadline, so the byte budget alone can stop this walk.
    auto result = Inspect::walk(window, 400, platform, allocator,
                                std::chrono::steady_clock::time_point::max(), c.bytes);
    EXPECT_EQ(outline(result), c.outline) << c.bytes;
    EXPECT_EQ(result.truncated, c.truncated) << c.bytes;
  }
  auto leaf = element("L", "AXWindow");
  auto alone = Inspect::walk(leaf, 400, platform, allocator,
                             std::chrono::steady_clock::time_point::max(), 0);
  EXPECT_EQ(outline(alone), std::vector<std::string>{"L:0"});
  // Even with no bytes allowed the window's own record is exempt, and as it has no children
  // nothing was left out.
  EXPECT_FALSE(alone.truncated);
}

// Elements with 64 long action names and long texts: the default budget
// holds the list to its size, however many the node budget allows.
TEST_F(WalkTest, TheByteBudgetHoldsFatRecords) {
  auto window = element("W", "AXWindow");
  std::vector<FakeElementRef> kids;
  std::vector<std::string> actions;
  // The number comes first, so the names still differ after clipping. At 64 bytes kept of each, 64
  // names can bring one record to 4,096 bytes and more, which makes bytes run out before nodes.
  for (int i = 0; i < 64; ++i) actions.push_back(named("AX", i) + std::string(300, 'a'));
  for (int i = 0; i < 1600; ++i) {
    auto kid = element(named("k", i));
    kid->set(Attr::Title, std::string(5000, 't')).set(Attr::Value, std::string(5000, 'v'));
    kid->actions = actions;
    kids.push_back(kid);
  }
  adopt(window, kids);
  auto result = walk(window, Inspect::maxNodes);
  EXPECT_TRUE(result.truncated);
  // The 1,600 children would also exceed the node budget, so truncated alone proves little. Fewer
  // than 1,500 records shows that the bytes ended the walk; the lower bound guards against a
  // budget that stops far too early.
  EXPECT_GT(result.elements.Size(), 100u);
  EXPECT_LT(result.elements.Size(), 1500u);
  // The list's own brackets are not counted.
  EXPECT_LE(*Json::writtenSize(result.elements), Inspect::elementBytes + 2);
}

// Records whether every read happened while the walk's scope was alive.
class ScopedAccessibility : public FakeAccessibility {
 public:
  // Sets the flag for as long as it lives. It holds a reference into the accessibility object,
  // which therefore has to outlive the scope.
  struct Scope : WalkScope {
    explicit Scope(bool& alive) : alive_(alive) { alive_ = true; }
    ~Scope() override { alive_ = false; }
    bool& alive_;
  };
  bool alive = false;
  int readsOutside = 0;
  // The window's label, node budget and depth limit of each beginWalk call, in order.
  std::vector<std::tuple<std::string, std::int64_t, int>> walks;

  // The caller owns the scope, and destroying it marks the end of the walk. The cast holds because
  // the elements used with this class are made by fakeElement.
  std::unique_ptr<WalkScope> beginWalk(const ElementRef& window, std::int64_t maxNodes,
                                       int maxDepth) override {
    walks.emplace_back(static_cast<const FakeElement&>(*window).label, maxNodes, maxDepth);
    return std::make_unique<Scope>(alive);
  }
  // Checks the flag first, then leaves the answer and the logging to the base class.
  AttrValue attribute(const ElementRef& element, Attr attr) override {
    if (!alive) ++readsOutside;
    return FakeAccessibility::attribute(element, attr);
  }
};

TEST_F(WalkTest, ReadsOnlyInsideTheWalkScope) {
  ScopedAccessibility accessibility;
  // Only the accessibility part is replaced; the rest is the fixture's fake.
  Platform scoped{fake.system, accessibility, fake.apps, fake.capture, fake.identity};
  auto window = element("W", "AXWindow");
  adopt(window, {element("A"), element("B")});
  auto result = Inspect::walk(window, 7, scoped, allocator);
  EXPECT_EQ(result.elements.Size(), 3u);
  // One walk opens one scope and passes on its own budget of 7 along with the depth limit of 40,
  // so an adapter knows how much it may fetch ahead.
  EXPECT_EQ(accessibility.walks,
            (std::vector<std::tuple<std::string, std::int64_t, int>>{{"W", 7, 40}}));
  // Without any reads, the count of zero outside the scope would prove nothing.
  EXPECT_FALSE(accessibility.reads.empty());
  EXPECT_EQ(accessibility.readsOutside, 0);
  // The scope is gone once the walk has returned; a leaked one would leave the flag set.
  EXPECT_FALSE(accessibility.alive);
}

// An adapter whose fetch for the walk was cut short (out of time) may read
// some attributes of the elements as absent: the walk says it is not whole.
TEST_F(WalkTest, AFetchCutShortMarksTheWalkTruncated) {
  // Reports a shortened fetch without shortening anything, so that the flag in the result can have
  // no other source.
  struct CutScope : WalkScope {
    bool cutShort() const override { return true; }
  };
  struct CutAccessibility : FakeAccessibility {
    std::unique_ptr<WalkScope> beginWalk(const ElementRef&, std::int64_t, int) override {
      return std::make_unique<CutScope>();
    }
  };
  CutAccessibility accessibility;
  Platform cut{fake.system, accessibility, fake.apps, fake.capture, fake.identity};
  auto window = element("W", "AXWindow");
  adopt(window, {element("A")});
  auto result = Inspect::walk(window, 400, cut, allocator);
  // The records that were read are kept; a shortened fetch changes the flag and not the list.
  EXPECT_EQ(outline(result), (std::vector<std::string>{"W:0", "A:1"}));
  EXPECT_TRUE(result.truncated);
}

}  // namespace
