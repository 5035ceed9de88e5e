// Tool calls through the MCP session to a fake helper: which helper request
// each becomes, how results, refusals and a missing helper come back, and
// cancellation.
#include <gtest/gtest.h>

#include <string>

#include "fake_helper_link.h"
#include "session.h"

namespace {

// Sends tool calls through a real Mcp::Session to a FakeHelperLink, checking both the request the
// helper gets and the result the client gets. SetUp initializes the session, without which tool
// calls are refused. A test queues replies with answer, refuse or fail in the order the calls will
// use them; call() then sends one request and returns its result, while helper.calls keeps the
// method and parameters of each request. The whileWaiting hook runs while the session waits for
// the helper, so a test can pass further lines to handleAside in the middle of a call.
class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Version 2025-11-25 is one that has structured results, which many tests below read. A failed
    // ASSERT here keeps the test body from running.
    ASSERT_TRUE(session.handle(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})",
        nullptr));
  }

  // The result object of a tools/call answer.
  Json::Document call(int id, const std::string& tool, const std::string& arguments) {
    // Silence comes back as a null document, so a test can tell "no answer" by IsNull().
    std::optional<std::string> answer = session.handle(line(id, tool, arguments), nullptr);
    Json::Document document;
    if (!answer) return document;
    document.Parse(answer->c_str());
    EXPECT_EQ(document["id"].GetInt(), id);
    Json::Document result;
    // A deep copy into the allocator of result is needed: the values in document live in its own
    // memory, which is gone when this function returns.
    result.CopyFrom(document["result"], result.GetAllocator());
    return result;
  }
  // Both tool and arguments are pasted in unescaped, so arguments must already be JSON text, such
  // as {"pid":41}.
  static std::string line(int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
           "}}";
  }
  static std::string text(const Json::Value& result, unsigned item = 0) {
    return result["content"][item]["text"].GetString();
  }

  // Must be declared before session, which is built on it and, as members are destroyed in reverse
  // order, also goes first.
  FakeHelperLink helper;
  Mcp::Session session{helper};
};

TEST_F(ToolsTest, EachToolBecomesItsHelperRequest) {
  // The three replies are queued before any call is made; the first goes to list_apps, the second
  // to list_windows and the third to check_permissions.
  helper.answer(R"([{"pid":41,"bundleId":"org.example.A","name":"A","active":true,"hidden":false},
                    {"pid":42,"bundleId":"org.example.B b","name":"B \"two\"","active":false,"hidden":true}])");
  helper.answer(R"([{"window":0,"title":"Main","frame":{"x":1,"y":2,"w":300,"h":200},"main":true},
                    {"window":1,"title":"","minimized":true}])");
  helper.answer(
      R"({"accessibility":true,"screenRecording":false,"macos":"6.1.0","screenshots":true})");
  Json::Document apps = call(1, "list_apps", "{}");
  Json::Document windows = call(2, "list_windows", R"({"pid":41})");
  Json::Document status = call(3, "check_permissions", "{}");

  // An ASSERT, because the lines after it index calls and must not run with fewer than three.
  ASSERT_EQ(helper.calls.size(), 3u);
  EXPECT_EQ(helper.calls[0].method, "apps");
  EXPECT_EQ(helper.calls[0].params, "{}");
  EXPECT_EQ(helper.calls[1].method, "windows");
  EXPECT_EQ(helper.calls[1].params, R"({"pid":41})");
  EXPECT_EQ(helper.calls[2].method, "status");

  EXPECT_FALSE(apps["isError"].GetBool());
  // A plain bundle id is printed bare, while one holding a space is quoted. Names are always
  // quoted here, with the quotes inside them escaped, and a flag appears only when it is true.
  EXPECT_EQ(text(apps),
            "pid 41 \"A\" (org.example.A) active\n"
            "pid 42 \"B \\\"two\\\"\" (\"org.example.B b\") hidden");
  EXPECT_EQ(text(windows),
            "window 0 \"Main\" @1,2 300x200 main\n"
            "window 1 \"\" minimized");
  // The helper's probe keys stay its own: the model reads no "macos".
  EXPECT_EQ(text(status),
            "accessibility: true\nscreenRecording: false (the X display does not let this user "
            "read window pixels)\nscreenshots: true");

  // The same facts as structured content.
  EXPECT_EQ(
      Json::write(apps["structuredContent"]),
      R"({"apps":[{"pid":41,"name":"A","bundleId":"org.example.A","active":true,"hidden":false},)"
      R"({"pid":42,"name":"B \"two\"","bundleId":"org.example.B b","active":false,"hidden":true}]})");
  // Unlike the text, the structured form spells out false flags: window 0 gets "minimized":false
  // though the reply left it out. A missing frame is left out rather than filled with zeros.
  EXPECT_EQ(
      Json::write(windows["structuredContent"]),
      R"({"windows":[{"window":0,"title":"Main","frame":{"x":1,"y":2,"w":300,"h":200},"space":"screen","main":true,"minimized":false},)"
      R"({"window":1,"title":"","space":"screen","main":false,"minimized":true}]})");
  // Only a permission that is false gets an entry in causes.
  EXPECT_EQ(
      Json::write(status["structuredContent"]),
      R"({"accessibility":true,"screenRecording":false,"screenshots":true,)"
      R"("causes":{"screenRecording":"the X display does not let this user read window pixels"}})");
}

TEST_F(ToolsTest, WindowStateIsTextAndThePngAnImage) {
  // A PNG's signature and header: 20 x 20 pixels.
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAABQAAAAUCAYAAACNiR0N";
  // The reply says it was truncated and holds two elements, as many as the max_nodes of the call
  // below allows.
  helper.answer(R"({"app":{"pid":41,"bundleId":"org.example.A","name":"A"},"window":1,"title":"Doc",
    "frame":{"x":100,"y":50,"w":10,"h":10},"truncated":true,"png":")" +
                png + R"(",
    "elements":[{"index":0,"depth":0,"role":"Window","title":"Doc"},
                {"index":1,"depth":1,"role":"Button","title":"OK","actions":["Press"],"frame":{"x":102,"y":53,"w":4,"h":3}}]})");
  Json::Document state =
      call(4, "get_window_state", R"({"pid":41,"window":1,"max_nodes":2,"screenshot":true})");
  ASSERT_EQ(helper.calls.size(), 1u);
  // The tool's argument names are turned into the helper's own: max_nodes goes out as maxNodes. As
  // the call gives no pixels_per_point, pixelsPerPoint is sent as "display".
  EXPECT_EQ(helper.calls[0].method, "state");
  // A screenshot is asked for at one pixel per point unless the call says otherwise.
  EXPECT_EQ(helper.calls[0].params,
            R"({"pid":41,"window":1,"maxNodes":2,"screenshot":true,"pixelsPerPoint":"display"})");
  EXPECT_FALSE(state["isError"].GetBool());
  ASSERT_EQ(state["content"].Size(), 2u);
  // The density is worked out from the image and the frame: 20 pixels across 10 points is 2 per
  // point. Button "OK" at 102,53 thus starts at pixel ((102 - 100) * 2, (53 - 50) * 2), which is
  // 4,6. "At least 3" is the two elements shown plus the one or more that truncation implies.
  EXPECT_EQ(text(state),
            "app \"A\" (org.example.A) pid 41\n"
            "window 1 \"Doc\" @100,50 10x10; element frames are screen points\n"
            "screenshot 20x20 pixels, 2 pixels per point: the pixel of frame point x,y is "
            "((x - 100) * 2, (y - 50) * 2)\n"
            "snapshot s1: shown 2 of at least 3 elements; the walk stopped at the node budget "
            "(max_nodes 2; up to 1500 reads more)\n"
            "[0] Window \"Doc\"\n"
            " [1] Button \"OK\" @102,53 4x3 actions=Press");
  const Json::Value& image = state["content"][1];
  EXPECT_STREQ(image["type"].GetString(), "image");
  EXPECT_STREQ(image["mimeType"].GetString(), "image/png");
  // The base64 text is passed on exactly as the helper gave it.
  EXPECT_EQ(image["data"].GetString(), png);
  // The reply names no parent; "parent":0 follows from depth 1 coming right after element 0 at
  // depth 0. An element without actions still gets an empty array.
  EXPECT_EQ(
      Json::write(state["structuredContent"]),
      R"({"snapshot":"s1","app":{"pid":41,"name":"A","bundleId":"org.example.A"},)"
      R"("window":{"index":1,"title":"Doc","frame":{"x":100,"y":50,"w":10,"h":10}},)"
      R"("coordinates":{"space":"screen","windowOrigin":{"x":100,"y":50}},)"
      R"("screenshot":{"width":20,"height":20,"pixelsPerPoint":2.0},)"
      R"("elements":[{"index":0,"depth":0,"role":"Window","title":"Doc","actions":[]},)"
      R"({"index":1,"parent":0,"depth":1,"role":"Button","title":"OK","frame":{"x":102,"y":53,"w":4,"h":3},"actions":["Press"]}],)"
      R"("shown":2,"read":2,"truncated":true,"truncatedBy":"nodeBudget","leftOut":{}})");
  // Each result is a snapshot of its own.
  helper.answer(R"({"window":0,"elements":[{"index":0,"depth":0,"role":"Window"}]})");
  EXPECT_EQ(call(5, "get_window_state", R"({"pid":41})")["structuredContent"]["snapshot"], "s2");
}

TEST_F(ToolsTest, AFailedScreenshotIsSaidInTheText) {
  helper.answer(R"({"app":{"pid":41,"bundleId":"a","name":"A"},"window":0,"title":"",
    "truncated":false,"screenshotError":"The window is not on screen.",
    "elements":[{"index":0,"depth":0,"role":"Window"}]})");
  Json::Document state = call(5, "get_window_state", R"({"pid":41,"screenshot":true})");
  EXPECT_EQ(helper.calls[0].params, R"({"pid":41,"screenshot":true,"pixelsPerPoint":"display"})");
  // Only the text item is there: a failed screenshot adds a line to the text, not an empty image,
  // and the elements are still given.
  ASSERT_EQ(state["content"].Size(), 1u);
  // With truncated false the count is exact, so it reads "1 of 1 element" and not "at least".
  EXPECT_EQ(text(state),
            "app \"A\" (a) pid 41\nwindow 0 \"\"\nNo screenshot: The window is not on screen.\n"
            "snapshot s1: shown 1 of 1 element\n[0] Window");
  EXPECT_STREQ(state["structuredContent"]["screenshotError"].GetString(),
               "The window is not on screen.");
}

TEST_F(ToolsTest, TheScreenshotsSizeAsTheCallAsksIt) {
  // Each pair is the call's arguments and the exact parameters the helper must get.
  // max_image_dimension becomes maxImageSide, and a whole density such as 2 is written as 2.0.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"pid":3,"screenshot":true,"max_image_dimension":500,"pixels_per_point":2})",
       R"({"pid":3,"screenshot":true,"pixelsPerPoint":2.0,"maxImageSide":500})"},
      {R"({"pid":3,"screenshot":true,"pixels_per_point":0.25})",
       R"({"pid":3,"screenshot":true,"pixelsPerPoint":0.25})"},
      // Without a density the display's own is asked for.
      {R"({"pid":3,"screenshot":true})",
       R"({"pid":3,"screenshot":true,"pixelsPerPoint":"display"})"},
      {R"({"pid":3,"screenshot":true,"max_image_dimension":800})",
       R"({"pid":3,"screenshot":true,"pixelsPerPoint":"display","maxImageSide":800})"},
      // Without a screenshot the helper is told nothing of its size.
      {R"({"pid":3,"max_image_dimension":500})", R"({"pid":3})"},
      {R"({"pid":3,"screenshot":false,"pixels_per_point":2})", R"({"pid":3,"screenshot":false})"},
  };
  for (const auto& [arguments, params] : cases) {
    // Every round needs a reply of its own. The calls pile up in helper.calls, so back() is the
    // one just made.
    helper.answer(R"({"window":0,"elements":[]})");
    (void)call(1, "get_window_state", arguments);
    EXPECT_EQ(helper.calls.back().params, params) << arguments;
  }
}

TEST_F(ToolsTest, HelperRefusalsAndAMissingHelperAreToolErrors) {
  // The first text is a code and the second a message; only the message shows up in the result's
  // text.
  helper.refuse("never", "This app can never be used by an agent.");
  helper.refuse("no-window", "This app has no open window.");
  helper.fail("it ended with status 2");
  // The elements of a braced list are evaluated from left to right, so the calls meet the queued
  // outcomes in the order given above.
  const Json::Document results[] = {call(1, "list_windows", R"({"pid":7})"),
                                    call(2, "get_window_state", R"({"pid":7})"),
                                    call(3, "list_apps", "{}")};
  // A refusal is passed on word for word, while a failure of the link itself gets a prefix saying
  // that the helper is not available.
  const std::string texts[] = {"This app can never be used by an agent.",
                               "This app has no open window.",
                               "The desktop helper is not available: it ended with status 2"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(results[i]["isError"].GetBool()) << i;
    EXPECT_EQ(text(results[i]), texts[i]);
  }
}

TEST_F(ToolsTest, WithoutADesktopSessionEveryToolSaysHowToGiveIt) {
  Mcp::Desktop desktop;
  // A display alone is not enough: with a problem set, the three tools in the loop return that
  // text as an error without asking the helper.
  desktop.display = "DISPLAY=:5";
  desktop.problem = "The desktop session was not found: add DBUS_SESSION_BUS_ADDRESS.";
  session.setDesktop(desktop);
  for (const auto& [tool, arguments] :
       std::vector<std::pair<std::string, std::string>>{{"list_apps", "{}"},
                                                        {"list_windows", R"({"pid":7})"},
                                                        {"get_window_state", R"({"pid":7})"}}) {
    Json::Document result = call(1, tool, arguments);
    EXPECT_TRUE(result["isError"].GetBool()) << tool;
    EXPECT_EQ(text(result), desktop.problem) << tool;
  }
  // No reply was queued for the loop, and none was needed, since no request got as far as the
  // helper.
  EXPECT_TRUE(helper.calls.empty());
  // check_permissions still asks, and gives each false its cause.
  helper.answer(
      R"({"accessibility":false,"screenRecording":true,"macos":"6.1.0","screenshots":true})");
  Json::Document status = call(2, "check_permissions", "{}");
  ASSERT_EQ(helper.calls.size(), 1u);
  // The result is marked as an error and yet carries the permissions, so the model gets both the
  // facts and the remedy, which is the last line of the text.
  EXPECT_TRUE(status["isError"].GetBool());
  EXPECT_EQ(text(status),
            "accessibility: false (no session bus: DBUS_SESSION_BUS_ADDRESS is not set and none "
            "was found)\nscreenRecording: true\nscreenshots: true\n" +
                desktop.problem);
  // "found" is false although a display is named, because the bus is missing.
  EXPECT_EQ(Json::write(status["structuredContent"]["session"]),
            R"({"display":"DISPLAY=:5","bus":"","found":false})");
}

TEST_F(ToolsTest, EachFalsePermissionHasItsCause) {
  // With a display, a bus and no problem text, the session counts as found. The causes are then
  // picked from these values: WAYLAND_DISPLAY leads to the compositor's cause instead of the X
  // one.
  Mcp::Desktop wayland;
  wayland.display = "WAYLAND_DISPLAY=wayland-1";
  wayland.bus = "unix:path=/run/user/1000/bus";
  session.setDesktop(wayland);
  helper.answer(R"({"accessibility":false,"screenRecording":false,"screenshots":false})");
  Json::Document status = call(1, "check_permissions", "{}");
  // Permissions that are false do not make the call fail; compare the missing session above, where
  // isError is true.
  EXPECT_FALSE(status["isError"].GetBool());
  EXPECT_EQ(text(status),
            "accessibility: false (the accessibility bus does not answer on the session bus "
            "\"unix:path=/run/user/1000/bus\": is at-spi2-core installed and running in that "
            "session?)\n"
            "screenRecording: false (the Wayland compositor \"wayland-1\" lets the helper capture "
            "no windows: on GNOME Shell the extension computer-use@quenlor.app must be enabled, "
            "on KDE Plasma the package's desktop file must be installed, other compositors need "
            "wlroots' screen copy (sway has it))\n"
            "screenshots: false (this build cannot capture windows)");
}

TEST_F(ToolsTest, ACancelledCallGetsNoAnswer) {
  helper.answer("[]");
  // Runs inside session.handle(), so the same session is entered again through handleAside while
  // the call is still open.
  helper.whileWaiting = [&] {
    Mcp::Session::Aside aside = session.handleAside(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c1","reason":"user"}})");
    EXPECT_TRUE(aside.handled);
    EXPECT_FALSE(aside.answer);
  };
  // The id is the text "c1", which the cancellation must repeat as its requestId to reach this
  // call.
  std::optional<std::string> answer = session.handle(
      R"({"jsonrpc":"2.0","id":"c1","method":"tools/call","params":{"name":"list_apps"}})",
      nullptr);
  // The right-hand side is evaluated only when the check fails, that is, when there is an answer
  // to print.
  EXPECT_FALSE(answer) << *answer;
  // The helper was asked before the cancellation came, so the call is recorded though its result
  // is dropped.
  ASSERT_EQ(helper.calls.size(), 1u);
  // The session goes on: the next call is answered.
  helper.whileWaiting = nullptr;
  EXPECT_EQ(text(call(2, "list_apps", "{}")), "No app that may be inspected is running.");
}

TEST_F(ToolsTest, AWaitingRequestCancelledAheadIsDropped) {
  helper.answer("[]");
  helper.answer("[]");
  // While call 1 waits, the client cancels request 2, still queued.
  helper.whileWaiting = [&] {
    // Handled even though the session has not yet seen a request 2; the id is remembered until
    // that request arrives.
    EXPECT_TRUE(
        session
            .handleAside(
                R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})")
            .handled);
  };
  EXPECT_FALSE(call(1, "list_apps", "{}").IsNull());
  helper.whileWaiting = nullptr;
  // Request 2 now ends in silence without reaching the helper, whose count of calls stays at 1.
  EXPECT_FALSE(session.handle(line(2, "list_apps", "{}"), nullptr));
  EXPECT_EQ(helper.calls.size(), 1u);
  // Only the cancelled id is affected: request 3 is answered as usual.
  EXPECT_FALSE(call(3, "list_apps", "{}").IsNull());
  EXPECT_EQ(helper.calls.size(), 2u);
}

TEST_F(ToolsTest, AnInterruptedWaitGivesNoAnswer) {
  // The caller's own reason to stop waiting.
  helper.answer("[]");
  // The second argument is asked whether to stop waiting. It says yes at once, so even a reply
  // that lies ready gives no answer.
  std::optional<std::string> answer =
      session.handle(line(1, "list_apps", "{}"), [] { return true; });
  EXPECT_FALSE(answer);
}

TEST_F(ToolsTest, WhileACallRunsWhatNeedsNoHelperIsAnsweredAtOnce) {
  struct Case {
    std::string line;
    // False means the line was not dealt with, and the caller must keep it and pass it to handle()
    // later.
    bool handled;
    std::string answer;  // empty: none
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"p","method":"ping"})", true,
       R"({"jsonrpc":"2.0","id":"p","result":{}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"resources/list"})", true,
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found: resources/list"}})"},
      {"nonsense", true,
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})", true, ""},
      {"", true, ""},
      // A tool call waits its turn; so does a batch (none in this version).
      {line(9, "list_apps", "{}"), false, ""},
      {"[" + line(10, "list_apps", "{}") + "]", false, ""},
  };
  helper.answer("[]");
  std::vector<Mcp::Session::Aside> seen;
  // The hook only collects, and the checks come after the call, where seen can be compared with
  // cases one by one.
  helper.whileWaiting = [&] {
    for (const Case& c : cases) seen.push_back(session.handleAside(c.line));
  };
  EXPECT_FALSE(call(1, "list_apps", "{}").IsNull());
  // Equal sizes show that the hook ran exactly once, and they keep the index below valid for both
  // lists.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].handled, cases[i].handled) << cases[i].line;
    // value_or turns a missing answer into the empty text that the table uses for "none".
    EXPECT_EQ(seen[i].answer.value_or(""), cases[i].answer) << cases[i].line;
  }
}

}  // namespace
