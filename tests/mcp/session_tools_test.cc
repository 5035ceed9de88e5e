// Tool calls through the MCP session to a fake helper: which helper request
// each becomes, how results, refusals and a missing helper come back, and
// cancellation.
#include <gtest/gtest.h>

#include <string>

#include "fake_helper_link.h"
#include "session.h"

namespace {

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.handle(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})",
        nullptr));
  }

  // The result object of a tools/call answer.
  Json::Document call(int id, const std::string& tool, const std::string& arguments) {
    std::optional<std::string> answer = session.handle(line(id, tool, arguments), nullptr);
    Json::Document document;
    if (!answer) return document;
    document.Parse(answer->c_str());
    EXPECT_EQ(document["id"].GetInt(), id);
    Json::Document result;
    result.CopyFrom(document["result"], result.GetAllocator());
    return result;
  }
  static std::string line(int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
           "}}";
  }
  static std::string text(const Json::Value& result, unsigned item = 0) {
    return result["content"][item]["text"].GetString();
  }

  FakeHelperLink helper;
  Mcp::Session session{helper};
};

TEST_F(ToolsTest, EachToolBecomesItsHelperRequest) {
  helper.answer(R"([{"pid":41,"bundleId":"org.example.A","name":"A","active":true,"hidden":false},
                    {"pid":42,"bundleId":"org.example.B b","name":"B \"two\"","active":false,"hidden":true}])");
  helper.answer(R"([{"window":0,"title":"Main","frame":{"x":1,"y":2,"w":300,"h":200},"main":true},
                    {"window":1,"title":"","minimized":true}])");
  helper.answer(
      R"({"accessibility":true,"screenRecording":false,"macos":"6.1.0","screenshots":true})");
  Json::Document apps = call(1, "list_apps", "{}");
  Json::Document windows = call(2, "list_windows", R"({"pid":41})");
  Json::Document status = call(3, "check_permissions", "{}");

  ASSERT_EQ(helper.calls.size(), 3u);
  EXPECT_EQ(helper.calls[0].method, "apps");
  EXPECT_EQ(helper.calls[0].params, "{}");
  EXPECT_EQ(helper.calls[1].method, "windows");
  EXPECT_EQ(helper.calls[1].params, R"({"pid":41})");
  EXPECT_EQ(helper.calls[2].method, "status");

  EXPECT_FALSE(apps["isError"].GetBool());
  EXPECT_EQ(text(apps),
            "pid 41 \"A\" (org.example.A) active\n"
            "pid 42 \"B \\\"two\\\"\" (\"org.example.B b\") hidden");
  EXPECT_EQ(text(windows),
            "window 0 \"Main\" @1,2 300x200 main\n"
            "window 1 \"\" minimized");
  EXPECT_EQ(text(status),
            "accessibility: true\nscreenRecording: false\nmacos: \"6.1.0\"\nscreenshots: true");
}

TEST_F(ToolsTest, WindowStateIsTextAndThePngAnImage) {
  helper.answer(R"({"app":{"pid":41,"bundleId":"org.example.A","name":"A"},"window":1,"title":"Doc",
    "frame":{"x":0,"y":0,"w":10,"h":10},"truncated":true,"png":"iVBORw0KGgo=",
    "elements":[{"index":0,"depth":0,"role":"Window","title":"Doc"},
                {"index":1,"depth":1,"role":"Button","title":"OK","actions":["Press"]}]})");
  Json::Document state =
      call(4, "get_window_state", R"({"pid":41,"window":1,"max_nodes":2,"screenshot":true})");
  ASSERT_EQ(helper.calls.size(), 1u);
  EXPECT_EQ(helper.calls[0].method, "state");
  EXPECT_EQ(helper.calls[0].params, R"({"pid":41,"window":1,"maxNodes":2,"screenshot":true})");
  EXPECT_FALSE(state["isError"].GetBool());
  ASSERT_EQ(state["content"].Size(), 2u);
  EXPECT_EQ(text(state),
            "app \"A\" (org.example.A) pid 41\n"
            "window 1 \"Doc\" @0,0 10x10\n"
            "2 elements, cut at the node budget (max_nodes up to 1500 shows more):\n"
            "[0] Window \"Doc\"\n"
            "  [1] Button \"OK\" actions=Press");
  const Json::Value& image = state["content"][1];
  EXPECT_STREQ(image["type"].GetString(), "image");
  EXPECT_STREQ(image["mimeType"].GetString(), "image/png");
  EXPECT_STREQ(image["data"].GetString(), "iVBORw0KGgo=");
}

TEST_F(ToolsTest, AFailedScreenshotIsSaidInTheText) {
  helper.answer(R"({"app":{"pid":41,"bundleId":"a","name":"A"},"window":0,"title":"",
    "truncated":false,"screenshotError":"The window is not on screen.",
    "elements":[{"index":0,"depth":0,"role":"Window"}]})");
  Json::Document state = call(5, "get_window_state", R"({"pid":41,"screenshot":true})");
  EXPECT_EQ(helper.calls[0].params, R"({"pid":41,"screenshot":true})");
  ASSERT_EQ(state["content"].Size(), 1u);
  EXPECT_EQ(text(state),
            "app \"A\" (a) pid 41\nwindow 0 \"\"\n1 elements:\n[0] Window\n"
            "No screenshot: The window is not on screen.");
}

TEST_F(ToolsTest, HelperRefusalsAndAMissingHelperAreToolErrors) {
  helper.refuse("never", "This app can never be used by an agent.");
  helper.refuse("no-window", "This app has no open window.");
  helper.fail("it ended with status 2");
  const Json::Document results[] = {call(1, "list_windows", R"({"pid":7})"),
                                    call(2, "get_window_state", R"({"pid":7})"),
                                    call(3, "list_apps", "{}")};
  const std::string texts[] = {"This app can never be used by an agent.",
                               "This app has no open window.",
                               "The desktop helper is not available: it ended with status 2"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(results[i]["isError"].GetBool()) << i;
    EXPECT_EQ(text(results[i]), texts[i]);
  }
}

TEST_F(ToolsTest, ACancelledCallGetsNoAnswer) {
  helper.answer("[]");
  helper.whileWaiting = [&] {
    session.lookAhead(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c1","reason":"user"}})");
  };
  std::optional<std::string> answer = session.handle(
      R"({"jsonrpc":"2.0","id":"c1","method":"tools/call","params":{"name":"list_apps"}})",
      nullptr);
  EXPECT_FALSE(answer) << *answer;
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
    session.lookAhead(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
  };
  EXPECT_FALSE(call(1, "list_apps", "{}").IsNull());
  helper.whileWaiting = nullptr;
  EXPECT_FALSE(session.handle(line(2, "list_apps", "{}"), nullptr));
  EXPECT_EQ(helper.calls.size(), 1u);
  EXPECT_FALSE(call(3, "list_apps", "{}").IsNull());
  EXPECT_EQ(helper.calls.size(), 2u);
}

TEST_F(ToolsTest, AnInterruptedWaitGivesNoAnswer) {
  // The caller's own reason to stop waiting.
  helper.answer("[]");
  std::optional<std::string> answer =
      session.handle(line(1, "list_apps", "{}"), [] { return true; });
  EXPECT_FALSE(answer);
}

}  // namespace
