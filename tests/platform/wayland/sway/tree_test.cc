// sway's get_tree reply: the windows and their geometry, and replies that
// are hostile (huge, deep, wrong types, out of range).
#include "platform/wayland/sway/tree.h"

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"
#include "platform/wayland/compositor_window_places.h"

namespace {

// A reply as sway 1.7 shapes it: an output, a workspace with a tiled native
// window and a floating Xwayland window, and the scratchpad's hidden one.
const char* const tree = R"({
  "id": 1, "type": "root", "name": "root", "rect": {"x":0,"y":0,"width":1920,"height":1080},
  "nodes": [
    {"id": 2, "type": "output", "name": "__i3", "nodes": [
      {"id": 3, "type": "workspace", "name": "__i3_scratch", "floating_nodes": [
        {"id": 9, "type": "floating_con", "shell": "xdg_shell", "pid": 400, "app_id": "org.example.Hidden",
         "name": "Hidden", "focused": false, "visible": false,
         "rect": {"x": 0, "y": 0, "width": 100, "height": 100},
         "window_rect": {"x": 0, "y": 0, "width": 100, "height": 100}}]}]},
    {"id": 4, "type": "output", "name": "HEADLESS-1", "rect": {"x":0,"y":0,"width":1920,"height":1080},
     "nodes": [
      {"id": 5, "type": "workspace", "name": "1",
       "nodes": [
        {"id": 6, "type": "con", "layout": "splith", "nodes": [
          {"id": 7, "type": "con", "shell": "xdg_shell", "pid": 100, "app_id": "org.example.Fixture",
           "name": "Fixture controls", "focused": true, "visible": true,
           "rect": {"x": 0, "y": 0, "width": 960, "height": 1080},
           "window_rect": {"x": 2, "y": 25, "width": 956, "height": 1053}}]}],
       "floating_nodes": [
        {"id": 8, "type": "floating_con", "shell": "xwayland", "pid": 200, "app_id": null,
         "window": 4194308, "name": "xclient",
         "window_properties": {"class": "XClient", "instance": "xclient", "title": "xclient"},
         "focused": false, "visible": true,
         "rect": {"x": 300, "y": 200, "width": 404, "height": 329},
         "window_rect": {"x": 2, "y": 25, "width": 400, "height": 300}}]}]}]})";

TEST(SwayTreeTest, ListsViewsWithTheirContentOnScreen) {
  auto windows = SwayTree::parse(tree);
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 3u);
  const CompositorWindow& hidden = (*windows)[0];
  EXPECT_EQ(hidden.pid, 400);
  EXPECT_FALSE(hidden.visible);

  const CompositorWindow& fixture = (*windows)[1];
  EXPECT_EQ(fixture.pid, 100);
  EXPECT_EQ(fixture.appId, "org.example.Fixture");
  EXPECT_EQ(fixture.title, "Fixture controls");
  EXPECT_FALSE(fixture.xwayland);
  EXPECT_TRUE(fixture.focused);
  EXPECT_TRUE(fixture.visible);
  EXPECT_EQ(fixture.content.x, 2);
  EXPECT_EQ(fixture.content.y, 25);
  EXPECT_EQ(fixture.content.width, 956);
  EXPECT_EQ(fixture.content.height, 1053);

  const CompositorWindow& x = (*windows)[2];
  EXPECT_TRUE(x.xwayland);
  EXPECT_EQ(x.x11Window, 4194308u);
  EXPECT_EQ(x.x11Class, "XClient");
  EXPECT_EQ(x.x11Instance, "xclient");
  EXPECT_FALSE(x.appId);
  EXPECT_EQ(x.content.x, 302);
  EXPECT_EQ(x.content.y, 225);
  EXPECT_EQ(x.content.width, 400);
  EXPECT_EQ(x.content.height, 300);

  // The handle and the output each view is on, for the screen copy.
  EXPECT_EQ(hidden.id, 9u);
  EXPECT_EQ(hidden.output, "__i3");
  EXPECT_EQ(fixture.id, 7u);
  EXPECT_EQ(fixture.output, "HEADLESS-1");
  EXPECT_EQ(x.id, 8u);
  EXPECT_EQ(x.output, "HEADLESS-1");
}

// What the screen copy is given: shown windows only, the floating one (drawn
// last) first, with the handles that pick them again at capture time.
TEST(SwayTreeTest, XwaylandWindowsOfChromeTypesAreChrome) {
  auto view = [](const char* type) {
    return std::string(R"({"type": "root", "nodes": [{"type": "output", "name": "HEADLESS-1",
      "nodes": [{"type": "workspace", "nodes": [], "floating_nodes": [
        {"id": 8, "type": "floating_con", "shell": "xwayland", "pid": 200, "window": 4,
         "window_properties": {"class": "Xfce4-panel", "instance": "xfce4-panel",
                               "window_type": ")") +
           type + R"("}}]}]}]})";
  };
  struct Case {
    const char* type;
    bool chrome;
  };
  const Case cases[] = {{"dock", true},    {"menu", true},    {"popup_menu", true},
                        {"tooltip", true}, {"splash", true},  {"notification", true},
                        {"normal", false}, {"dialog", false}, {"utility", false},
                        {"", false}};
  for (const Case& c : cases) {
    auto windows = SwayTree::parse(view(c.type));
    ASSERT_TRUE(windows) << c.type;
    ASSERT_EQ(windows->size(), 1u) << c.type;
    EXPECT_EQ(windows->front().chrome, c.chrome) << c.type;
  }
  // Native views say nothing of a type.
  auto windows = SwayTree::parse(tree);
  for (const CompositorWindow& w : *windows) EXPECT_FALSE(w.chrome);
}

TEST(SwayTreeTest, PlacesForTheScreenCopyAreTheShownViewsTopmostFirst) {
  auto windows = SwayTree::parse(tree);
  ASSERT_TRUE(windows);
  const auto places = CompositorWindowPlaces::placesOf(*windows);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].id, 8u);
  EXPECT_EQ(places[0].pid, 200);
  EXPECT_EQ(places[0].content.x, 302);
  EXPECT_EQ(places[1].id, 7u);
  EXPECT_EQ(places[1].title, "Fixture controls");
  EXPECT_EQ(places[1].output, "HEADLESS-1");
  EXPECT_EQ(places[1].content.width, 956);

  // A view without a handle or without an area cannot be picked or copied.
  std::vector<CompositorWindow> odd(2);
  odd[0].visible = true;
  odd[0].content = WindowRect{0, 0, 10, 10};
  odd[1].visible = true;
  odd[1].id = 3;
  EXPECT_TRUE(CompositorWindowPlaces::placesOf(odd).empty());
}

// sway gives each view's rect without its title bar, which it draws right
// above (in a stacked container, every child's title bar above each); the
// workspace's rect is the output less what panels reserve.
TEST(SwayTreeTest, FramesHoldTheTitleBarsAndTheWorkspaceBoundsTheUsableArea) {
  const char* const decorated = R"({"type": "root", "nodes": [
    {"type": "output", "name": "HEADLESS-1", "rect": {"x":0,"y":0,"width":1920,"height":1080},
     "nodes": [
      {"type": "workspace", "name": "1", "rect": {"x":0,"y":30,"width":1920,"height":1050},
       "nodes": [
        {"id": 10, "type": "con", "shell": "xdg_shell", "pid": 1, "visible": true,
         "rect": {"x": 0, "y": 55, "width": 960, "height": 1025},
         "deco_rect": {"x": 0, "y": 0, "width": 960, "height": 25},
         "window_rect": {"x": 2, "y": 0, "width": 956, "height": 1023}},
        {"type": "con", "layout": "stacked", "nodes": [
          {"id": 11, "type": "con", "shell": "xdg_shell", "pid": 2, "visible": true,
           "rect": {"x": 960, "y": 80, "width": 960, "height": 1000},
           "deco_rect": {"x": 0, "y": 0, "width": 960, "height": 25},
           "window_rect": {"x": 0, "y": 0, "width": 960, "height": 1000}},
          {"id": 12, "type": "con", "shell": "xdg_shell", "pid": 3, "visible": false,
           "rect": {"x": 960, "y": 80, "width": 960, "height": 1000},
           "deco_rect": {"x": 0, "y": 25, "width": 960, "height": 25},
           "window_rect": {"x": 0, "y": 0, "width": 960, "height": 1000}}]}],
       "floating_nodes": [
        {"id": 13, "type": "floating_con", "shell": "xdg_shell", "pid": 4, "visible": true,
         "rect": {"x": 300, "y": 300, "width": 400, "height": 300},
         "deco_rect": {"x": 300, "y": 245, "width": 400, "height": 25},
         "window_rect": {"x": 2, "y": 0, "width": 396, "height": 298}},
        {"id": 14, "type": "floating_con", "shell": "xdg_shell", "pid": 5, "visible": true,
         "rect": {"x": 800, "y": 300, "width": 400, "height": 300},
         "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0},
         "window_rect": {"x": 1, "y": 1, "width": 398, "height": 298}},
        {"id": 15, "type": "floating_con", "shell": "xdg_shell", "pid": 6, "visible": true,
         "rect": {"x": 100, "y": 100, "width": 50, "height": 50},
         "deco_rect": "tall",
         "window_rect": {"x": 0, "y": 0, "width": 50, "height": 50}}]}]}]})";
  auto windows = SwayTree::parse(decorated);
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 6u);
  struct Expected {
    std::uint64_t id;
    WindowRect frame;
  };
  const Expected expected[] = {
      {10, {0, 30, 960, 1050}},                                // one title bar above
      {11, {960, 30, 960, 1050}},                              // both stacked title bars above
      {12, {960, 30, 960, 1050}}, {13, {300, 275, 400, 325}},  // floating, with its title bar
      {14, {800, 300, 400, 300}},                              // a border only
      {15, {100, 100, 50, 50}},  // a decoration that is no rectangle adds nothing
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const CompositorWindow& w = (*windows)[i];
    SCOPED_TRACE(w.id);
    EXPECT_EQ(w.id, expected[i].id);
    EXPECT_EQ(w.frame.x, expected[i].frame.x);
    EXPECT_EQ(w.frame.y, expected[i].frame.y);
    EXPECT_EQ(w.frame.width, expected[i].frame.width);
    EXPECT_EQ(w.frame.height, expected[i].frame.height);
    ASSERT_TRUE(w.usable);
    EXPECT_EQ(w.usable->y, 30);
    EXPECT_EQ(w.usable->height, 1050);
  }

  // The screen copy's places carry both.
  const auto places = CompositorWindowPlaces::placesOf(*windows);
  ASSERT_EQ(places.size(), 5u);
  EXPECT_EQ(places.back().id, 10u);
  EXPECT_EQ(places.back().frame.y, 30);
  EXPECT_EQ(places.back().frame.height, 1050);
  EXPECT_EQ(places.back().usable->y, 30);
  EXPECT_FALSE(places.back().opaque);

  // Title bars far taller than any screen are cut to the coordinate bound.
  auto tall = SwayTree::parse(R"({"type":"con","layout":"stacked","nodes":[
    {"type":"con","shell":"xdg_shell","pid":1,"rect":{"x":0,"y":0,"width":5,"height":5},
     "deco_rect":{"x":0,"y":0,"width":5,"height":1048576},
     "window_rect":{"x":0,"y":0,"width":5,"height":5}},
    {"type":"con","shell":"xdg_shell","pid":2}]})");
  ASSERT_TRUE(tall && tall->size() == 2);
  EXPECT_EQ((*tall)[0].frame.y, -1048576);
  EXPECT_FALSE((*tall)[0].usable);
}

std::string view(const std::string& fields) {
  return R"({"type":"root","nodes":[{"type":"con","shell":"xdg_shell",)" + fields + "}]}";
}

TEST(SwayTreeTest, FieldsOfTheWrongTypeOrRangeAreAbsent) {
  struct Case {
    const char* label;
    std::string fields;
    std::int32_t pid;
    bool hasTitle;
    bool focused;
    double width;  // 0: no usable geometry
  };
  const Case cases[] = {
      {"pid as text",
       R"("pid":"100","name":"t","rect":{"x":0,"y":0,"width":5,"height":5},"window_rect":{"x":0,"y":0,"width":5,"height":5})",
       0, true, false, 5},
      {"negative pid", R"("pid":-4,"name":"t")", 0, true, false, 0},
      {"pid past 32 bits", R"("pid":4294967297,"name":7)", 0, false, false, 0},
      {"focused as number", R"("pid":1,"focused":1,"name":null)", 1, false, false, 0},
      {"rect as array",
       R"("pid":1,"focused":true,"rect":[0,0,5,5],"window_rect":{"x":0,"y":0,"width":5,"height":5})",
       1, false, true, 0},
      {"negative size",
       R"("pid":1,"rect":{"x":0,"y":0,"width":5,"height":5},"window_rect":{"x":0,"y":0,"width":-5,"height":5})",
       1, false, false, 0},
      {"coordinate far off",
       R"("pid":1,"rect":{"x":1e300,"y":0,"width":5,"height":5},"window_rect":{"x":0,"y":0,"width":5,"height":5})",
       1, false, false, 0},
      {"fractional size kept whole",
       R"("pid":1,"rect":{"x":0,"y":0,"width":5,"height":5},"window_rect":{"x":0,"y":0,"width":5.7,"height":5})",
       1, false, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto windows = SwayTree::parse(view(c.fields));
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ((*windows)[0].pid, c.pid);
    EXPECT_EQ((*windows)[0].title.has_value(), c.hasTitle);
    EXPECT_EQ((*windows)[0].focused, c.focused);
    EXPECT_EQ((*windows)[0].content.width, c.width);
  }
}

TEST(SwayTreeTest, RefusesWhatIsNoTreeAndSkipsWhatIsNoView) {
  EXPECT_FALSE(SwayTree::parse(""));
  EXPECT_FALSE(SwayTree::parse("[]"));
  EXPECT_FALSE(SwayTree::parse("{\"nodes\": [}"));
  EXPECT_FALSE(SwayTree::parse("{\"name\": \"\xff\"}"));  // not UTF-8
  // Nodes that are not objects, children that are not lists, views of
  // another type: nothing is listed, nothing fails.
  auto none = SwayTree::parse(
      R"({"nodes":[1,"x",null,{"type":"workspace","shell":"xdg_shell","pid":3}],"floating_nodes":{"a":1}})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(SwayTreeTest, BoundsSizeDepthWindowsAndTexts) {
  // Larger than the bound: refused before parsing.
  std::string huge = "{\"name\":\"" + std::string(SwayTree::maxReplyBytes, 'a') + "\"}";
  EXPECT_FALSE(SwayTree::parse(huge));

  // Nested far deeper than the bound (and than the JSON parser allows).
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"nodes\":[";
  EXPECT_FALSE(SwayTree::parse(deep));

  // A view below the depth bound is left out; one above it is listed.
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"type":"con","nodes":[)";
    text += R"({"type":"con","shell":"xdg_shell","pid":5})";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text;
  };
  EXPECT_EQ(SwayTree::parse(nested(SwayTree::maxDepth - 1))->size(), 1u);
  EXPECT_EQ(SwayTree::parse(nested(SwayTree::maxDepth + 1))->size(), 0u);

  // Many views: at most maxWindows are taken.
  std::string many = R"({"nodes":[)";
  for (std::size_t i = 0; i < SwayTree::maxWindows + 50; ++i) {
    if (i > 0) many += ',';
    many += R"({"type":"con","shell":"xdg_shell","pid":)" + std::to_string(i + 1) + "}";
  }
  many += "]}";
  EXPECT_EQ(SwayTree::parse(many)->size(), SwayTree::maxWindows);

  // A long title is cut to the bound, and stays valid UTF-8 when cut inside
  // a character.
  std::string title(SwayTree::maxText - 1, 'a');
  title += "\xc3\xa9";
  auto cut = SwayTree::parse(view(R"("name":")" + title + "\""));
  ASSERT_TRUE(cut && cut->size() == 1 && (*cut)[0].title);
  EXPECT_LE((*cut)[0].title->size(), SwayTree::maxText);
  EXPECT_EQ((*cut)[0].title->substr(0, SwayTree::maxText - 1),
            std::string(SwayTree::maxText - 1, 'a'));
  EXPECT_NE((*cut)[0].title->back(), '\xc3');

  // Lone surrogates in escapes become bytes that are no UTF-8, each part
  // replaced by three bytes: the repaired text stays within the bound.
  std::string surrogates;
  for (std::size_t i = 0; i < SwayTree::maxText / 3; ++i) surrogates += "\\uDFFB";
  auto repaired = SwayTree::parse(view(R"("app_id":")" + surrogates + "\""));
  ASSERT_TRUE(repaired && repaired->size() == 1 && (*repaired)[0].appId);
  EXPECT_LE((*repaired)[0].appId->size(), SwayTree::maxText);
  EXPECT_TRUE(Utf8::valid(*(*repaired)[0].appId));
}

}  // namespace
