// Transcripts of the MCP server's JSON-RPC layer: each line the client sends
// and the exact line (or silence) that answers it, against a fake helper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_helper_link.h"
#include "session.h"

namespace {

// Plays lines to an Mcp::Session and compares each answer as a whole string, so the order of
// members and the escaping count too. Transcript pairs a new session with its fake helper: open()
// does the handshake that everything but ping needs, and send() passes one line and turns silence
// into this constant, which is not JSON and so cannot be mistaken for an answer. The small
// builders write requests and expected answers, and play() runs a list of exchanges in order
// through one session. Tests that expect a line to stop at the JSON-RPC layer also check that the
// helper was not called.
const char* const kNothing = "(nothing)";

// The version is pasted in unescaped, so it must hold nothing that JSON would need escaped.
std::string initializeLine(const std::string& version, int id = 1) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"initialize","params":{"protocolVersion":")" + version +
         R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
}

// QUENLOR_VERSION is a string literal joined to its neighbours when compiled, so the expected
// answer follows the version of the build.
std::string initializeAnswer(const std::string& version, int id = 1) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"protocolVersion":")" +
         version +
         R"(","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"quenlor-mcp","version":")" QUENLOR_VERSION
         R"("},"instructions":"A read-only view of this desktop: list_apps, then list_windows and get_window_state for one app. Nothing here clicks, types or changes an app."}})";
}

// The id is raw JSON text, so "null" gives a null id and "4" a number. The message is pasted in as
// it stands too, which is why callers write its inner quotes as \".
std::string rpcError(const std::string& id, int code, const std::string& message) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) +
         R"(,"message":")" + message + R"("}})";
}

class Transcript {
 public:
  Transcript() = default;
  // Naming session here replaces its default initializer below, so the session is built just once,
  // with the limits given.
  explicit Transcript(Mcp::Session::Limits limits) : session(helper, limits) {}

  // Declared before session so that it is already built when the session is given it.
  FakeHelperLink helper;
  Mcp::Session session{helper};

  std::string send(const std::string& line) {
    // With nullptr there is nothing to interrupt the wait for the helper.
    std::optional<std::string> answer = session.handle(line, nullptr);
    return answer ? *answer : kNothing;
  }
  // Works only once for each Transcript, as a second initialize is refused. The notification that
  // completes the handshake must get no answer.
  void open(const std::string& version = "2025-11-25") {
    ASSERT_EQ(send(initializeLine(version)), initializeAnswer(version));
    ASSERT_EQ(send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), kNothing);
  }
};

struct Exchange {
  std::string in;
  std::string out;
};

void play(Transcript& t, const std::vector<Exchange>& exchanges) {
  // All exchanges share one session, so earlier lines can change later answers. EXPECT lets the
  // rest run after a mismatch, and the line that was sent is printed with it.
  for (const Exchange& e : exchanges) EXPECT_EQ(t.send(e.in), e.out) << "sent: " << e.in;
}

TEST(McpTranscriptTest, FramingAndMalformedMessages) {
  Transcript t;
  t.open();
  // Text that is not valid JSON, bad UTF-8 included, gives -32700, while valid JSON that is no
  // proper message gives -32600. The id is repeated when it is a string or a number, as 4 is for a
  // wrong "jsonrpc"; otherwise the answer carries null. An id with neither "method" nor "result"
  // is an error, but one with "result" is taken for a response.
  play(t,
       {
           {"", kNothing},
           {" \r", kNothing},
           {"nonsense", rpcError("null", -32700, "Parse error")},
           {R"({"jsonrpc":"2.0","id":1,"method":"ping")", rpcError("null", -32700, "Parse error")},
           {"\xff\xfe", rpcError("null", -32700, "Parse error")},
           {"42", rpcError("null", -32600, "Invalid Request: not a JSON-RPC message")},
           {R"("ping")", rpcError("null", -32600, "Invalid Request: not a JSON-RPC message")},
           {R"({"id":4,"method":"ping"})",
            rpcError("4", -32600, R"(Invalid Request: \"jsonrpc\" must be \"2.0\")")},
           {R"({"jsonrpc":"1.0","id":4,"method":"ping"})",
            rpcError("4", -32600, R"(Invalid Request: \"jsonrpc\" must be \"2.0\")")},
           {R"({"jsonrpc":"2.0","id":5,"method":7})",
            rpcError("5", -32600, R"(Invalid Request: \"method\" must be a string)")},
           {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
            rpcError("null", -32600, R"(Invalid Request: \"id\" must be a string or a number)")},
           {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
            rpcError("null", -32600, R"(Invalid Request: \"id\" must be a string or a number)")},
           {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":"x"})",
            rpcError("6", -32600, R"(Invalid Request: \"params\" must be an object)")},
           {R"({"jsonrpc":"2.0","id":7})",
            rpcError("7", -32600, R"(Invalid Request: a message needs \"method\")")},
           // A client's answer to a request: this server sends none, so it
           // is dropped without a word.
           {R"({"jsonrpc":"2.0","id":8,"result":{}})", kNothing},
           {R"({"jsonrpc":"2.0","id":"p","method":"ping"})",
            R"({"jsonrpc":"2.0","id":"p","result":{}})"},
           {R"({"jsonrpc":"2.0","id":2.5,"method":"ping"})",
            R"({"jsonrpc":"2.0","id":2.5,"result":{}})"},
       });
}

TEST(McpTranscriptTest, RequestsBeforeInitializeAreRefusedExceptPing) {
  Transcript t;
  const std::string notYet =
      "Invalid Request: the session is not initialized; send initialize first";
  // The state of the session is checked before the method is looked up: resources/list gets the
  // "not initialized" error here and not "Method not found", which it gets once the session is
  // open.
  play(t,
       {
           {R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
            R"({"jsonrpc":"2.0","id":1,"result":{}})"},
           {R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", rpcError("2", -32600, notYet)},
           {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_apps"}})",
            rpcError("3", -32600, notYet)},
           {R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})", rpcError("4", -32600, notYet)},
           {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", kNothing},
           {R"([{"jsonrpc":"2.0","id":5,"method":"ping"}])",
            rpcError("null", -32600,
                     "Invalid Request: batches are not part of protocol version (none yet)")},
       });
  EXPECT_TRUE(t.helper.calls.empty());
  // The notification alone opened nothing: the version is set by initialize and is still empty.
  EXPECT_EQ(t.session.version(), "");
}

TEST(McpTranscriptTest, InitializeNegotiatesTheProtocolVersion) {
  // Each version the SDK knows is answered with itself; anything else with
  // the newest, leaving the choice to the client.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2024-10-07"}, {"2026-01-01", "2025-11-25"},
      {"", "2025-11-25"},
  };
  // Id 9 differs from the helpers' default of 1, so the answer must repeat the id it was asked
  // with.
  for (const auto& [asked, answered] : cases) {
    // Each case needs a new session because initialize succeeds only once.
    Transcript t;
    // An empty version is still a string, so it is answered with the newest; only a missing
    // version or one of another type is an error.
    EXPECT_EQ(t.send(initializeLine(asked, 9)), initializeAnswer(answered, 9)) << asked;
    EXPECT_EQ(t.session.version(), answered);
  }
}

TEST(McpTranscriptTest, InitializeNeedsAVersionAndComesOnce) {
  Transcript t;
  const std::string needs = R"(Invalid params: initialize needs \"protocolVersion\" as a string)";
  // The shape of params is checked first, so an array gets its own message and not the one about
  // protocolVersion.
  play(
      t,
      {
          {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", rpcError("1", -32602, needs)},
          {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":20250326}})",
           rpcError("2", -32602, needs)},
          {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":[]})",
           rpcError("3", -32602, R"(Invalid params: \"params\" must be an object)")},
      });
  // The failed attempts above did not use up the one initialize, so the session can still be
  // opened.
  t.open("2025-06-18");
  EXPECT_EQ(t.send(initializeLine("2025-11-25", 4)),
            rpcError("4", -32600, "Invalid Request: the session is already initialized"));
  // The refused second initialize asked for another version, and the one agreed on stays in force.
  EXPECT_EQ(t.session.version(), "2025-06-18");
}

TEST(McpTranscriptTest, UnknownMethodsAndToolCallShapes) {
  Transcript t;
  t.open();
  // A missing name, an unknown tool and arguments that are no object are protocol errors with code
  // -32602. Wrong values inside the arguments of a known tool are reported differently, as a tool
  // result. An unknown notification gets no answer, for it has no id to answer to.
  play(
      t,
      {
          {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})",
           rpcError("1", -32601, "Method not found: resources/list")},
          {R"({"jsonrpc":"2.0","id":2,"method":"tools/click"})",
           rpcError("2", -32601, "Method not found: tools/click")},
          // What a client sends back can hold a line separator too: the
          // answer carries it escaped, never raw.
          {"{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"x\u2028y\\u202e\"}",
           rpcError("9", -32601, "Method not found: x\\u2028y\\u202e")},
          {R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})", kNothing},
          {R"({"jsonrpc":"2.0","id":3,"method":"tools/call"})",
           rpcError("3", -32602, R"(Invalid params: tools/call needs \"name\")")},
          {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":7}})",
           rpcError("4", -32602, R"(Invalid params: tools/call needs \"name\")")},
          {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"click"}})",
           rpcError("5", -32602, "Unknown tool: click")},
          {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"list_apps","arguments":"x"}})",
           rpcError("6", -32602, R"(Invalid params: \"arguments\" must be an object)")},
          {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":["list_apps"]})",
           rpcError("7", -32602, R"(Invalid params: \"params\" must be an object)")},
      });
  EXPECT_TRUE(t.helper.calls.empty());
}

// A tool error is a successful JSON-RPC answer whose result has isError set. It holds no
// structuredContent, even in versions that have it. The text is pasted in unescaped.
std::string toolError(int id, const std::string& text) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"result":{"content":[{"type":"text","text":")" + text + R"("}],"isError":true}})";
}

// The arguments are JSON text, pasted in without quotes around them.
std::string callLine(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
         "}}";
}

TEST(McpTranscriptTest, BadToolArgumentsGoBackToTheModelWithoutReachingTheHelper) {
  Transcript t;
  t.open();
  // One message covers each kind of bad pid: a string, 0, a fraction and a number that is too
  // large. 4294967297 is 2^32 + 1, which would turn into a valid-looking 1 if it were cut to 32
  // bits.
  const std::string pidRule = "pid must be a process id: a whole number of at least 1.";
  // Several values lie just outside their range, such as 1501 for a maximum of 1500, 15 for a
  // minimum of 16 and 999 for a minimum of 1000. The helper's own spelling, maxNodes, is refused
  // as unknown instead of being ignored, so the model learns of its mistake.
  play(
      t,
      {
          {callLine(1, "list_windows", "{}"), toolError(1, "pid is required.")},
          {callLine(2, "list_windows", R"({"pid":"12"})"), toolError(2, pidRule)},
          {callLine(3, "list_windows", R"({"pid":0})"), toolError(3, pidRule)},
          {callLine(4, "list_windows", R"({"pid":1.5})"), toolError(4, pidRule)},
          {callLine(5, "list_windows", R"({"pid":4294967297})"), toolError(5, pidRule)},
          {callLine(6, "get_window_state", R"({"pid":3,"maxNodes":5})"),
           toolError(6, "Unknown argument maxNodes for get_window_state.")},
          {callLine(7, "get_window_state", R"({"pid":3,"max_nodes":1501})"),
           toolError(7, "max_nodes must be a whole number from 1 to 1500.")},
          {callLine(8, "get_window_state", R"({"pid":3,"window":-1})"),
           toolError(8, "window must be a window index from list_windows: a whole number from 0.")},
          {callLine(9, "get_window_state", R"({"pid":3,"screenshot":"yes"})"),
           toolError(9, "screenshot must be true or false.")},
          {callLine(10, "list_apps", R"({"pid":3})"),
           toolError(10, "Unknown argument pid for list_apps.")},
          {callLine(11, "get_window_state", R"({"pid":3,"max_image_dimension":15})"),
           toolError(11, "max_image_dimension must be a whole number from 16 to 1568.")},
          {callLine(12, "get_window_state", R"({"pid":3,"pixels_per_point":2.5})"),
           toolError(12, "pixels_per_point must be a number above 0 and at most 2.")},
          {callLine(13, "get_window_state", R"({"pid":3,"pixels_per_point":"1"})"),
           toolError(13, "pixels_per_point must be a number above 0 and at most 2.")},
          {callLine(14, "get_window_state", R"({"pid":3,"max_chars":999})"),
           toolError(14, "max_chars must be a whole number from 1000 to 1000000.")},
          {callLine(15, "get_window_state", R"({"pid":3,"query":7})"),
           toolError(15, "query must be a text of at most 200 bytes.")},
          {callLine(16, "get_window_state", R"({"pid":3,"max_depth":65})"),
           toolError(16, "max_depth must be a whole number from 0 to 64.")},
          {callLine(17, "get_window_state", R"({"pid":3,"root":-1})"),
           toolError(
               17, "root must be an element index from an earlier result: a whole number from 0.")},
          {callLine(18, "get_window_state", R"({"pid":3,"compact":1})"),
           toolError(18, "compact must be true or false.")},
      });
  // Every call above was turned down before a request to the helper was made.
  EXPECT_TRUE(t.helper.calls.empty());
}

TEST(McpTranscriptTest, ToolsListOffersTheFourReadOnlyTools) {
  Transcript t;
  t.open();
  std::string answer = t.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})");
  // This answer is parsed and checked in parts, unlike most others here, so descriptions can be
  // reworded without changing the test.
  std::optional<Json::Document> parsed = Json::parse(answer);
  ASSERT_TRUE(parsed) << answer;
  // A reference into parsed, which must outlive it.
  const Json::Value& tools = (*parsed)["result"]["tools"];
  ASSERT_TRUE(tools.IsArray());
  std::vector<std::string> names;
  for (const Json::Value& tool : tools.GetArray()) {
    names.emplace_back(tool["name"].GetString());
    EXPECT_GT(tool["description"].GetStringLength(), 40u) << names.back();
    EXPECT_STREQ(tool["inputSchema"]["type"].GetString(), "object") << names.back();
    EXPECT_TRUE(tool["annotations"]["readOnlyHint"].GetBool()) << names.back();
  }
  // The order counts as well as the names: the lookup of get_window_state below relies on its
  // being at index 2.
  EXPECT_EQ(names, (std::vector<std::string>{"list_apps", "list_windows", "get_window_state",
                                             "check_permissions"}));
  const Json::Value& state = tools[2]["inputSchema"];
  EXPECT_EQ(state["properties"]["max_nodes"]["maximum"].GetInt(), 1500);
  EXPECT_STREQ(state["required"][0].GetString(), "pid");
  // Output schemas are expected on all the tools because open() asks for 2025-11-25 by default, a
  // version that has them.
  for (const Json::Value& tool : tools.GetArray()) {
    EXPECT_STREQ(tool["outputSchema"]["type"].GetString(), "object") << tool["name"].GetString();
  }
}

TEST(McpTranscriptTest, StructuredResultsOnlyWhereTheNegotiatedVersionHasThem) {
  for (const std::string version : {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"}) {
    Transcript t;
    t.open(version);
    // Versions are dates written year first with a fixed width, so comparing them as text puts
    // them in order of time: "2025-03-26" sorts before "2025-06-18" and gives false.
    bool structured = version >= "2025-06-18";
    std::optional<Json::Document> list =
        Json::parse(t.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    ASSERT_TRUE(list);
    for (const Json::Value& tool : (*list)["result"]["tools"].GetArray()) {
      // The schema and the structured result go together: a version has both or neither.
      EXPECT_EQ(tool.HasMember("outputSchema"), structured) << version;
    }
    t.helper.answer("[]");
    std::optional<Json::Document> apps = Json::parse(t.send(callLine(2, "list_apps", "{}")));
    ASSERT_TRUE(apps);
    EXPECT_EQ((*apps)["result"].HasMember("structuredContent"), structured) << version;
  }
}

TEST(McpTranscriptTest, BatchesOnlyWhereTheNegotiatedVersionHasThem) {
  // Four messages of different kinds: a request, a notification, a tool call without its pid and a
  // bare number. They draw three answers, because the notification gets none.
  const std::string batch =
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},)"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_windows","arguments":{}}},7])";
  for (const std::string version : {"2025-11-25", "2025-06-18", "2024-11-05"}) {
    Transcript t;
    t.open(version);
    // The batch is refused as a whole with a single error and a null id; not even the ping in it
    // is answered.
    EXPECT_EQ(t.send(batch),
              rpcError("null", -32600,
                       "Invalid Request: batches are not part of protocol version " + version));
  }
  Transcript t;
  t.open("2025-03-26");
  // Answers keep the order of their requests, and the 7 gets an error with a null id in its place.
  // An empty batch draws a plain error object rather than an array, and a batch of notifications
  // draws silence rather than "[]". An initialize inside a batch is refused on its own, within the
  // array.
  play(t,
       {
           {batch,
            R"([{"jsonrpc":"2.0","id":1,"result":{}},)" + toolError(2, "pid is required.") + "," +
                rpcError("null", -32600, "Invalid Request: a message must be a JSON object") + "]"},
           {"[]", rpcError("null", -32600, "Invalid Request: an empty batch")},
           {R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])", kNothing},
           {"[" + initializeLine("2025-03-26", 3) + "]",
            "[" + rpcError("3", -32600, "Invalid Request: initialize cannot be part of a batch") +
                "]"},
       });
}

TEST(McpTranscriptTest, BatchesAreBoundedInCallsAndInTheBytesOfTheirAnswers) {
  // These builders must match the session's output to the byte, because the expected batch answer
  // is joined together from them.
  auto ping = [](int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
  };
  auto pong = [](int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})";
  };
  // Real limits: 100 calls are answered, 101 are refused unread.
  {
    Transcript t;
    t.open("2025-03-26");
    std::string batch = "[";
    std::string answers = "[";
    for (int id = 1; id <= 100; ++id) {
      // The comma goes before every message but the first, so the closing bracket can be added at
      // the point of use and the 101st message appended for the second check.
      batch += (id > 1 ? "," : "") + ping(id);
      answers += (id > 1 ? "," : "") + pong(id);
    }
    EXPECT_EQ(t.send(batch + "]"), answers + "]");
    // One message too many costs the whole batch: there is one error and no answer to the first
    // 100.
    EXPECT_EQ(t.send(batch + "," + ping(101) + "]"),
              rpcError("null", -32600, "Invalid Request: a batch may hold at most 100 messages"));
  }
  // Once the answers pass the byte bound, the batch's later requests are
  // not run; each gets a short error instead.
  Transcript t({.batchCalls = 10, .batchAnswerBytes = 60});
  // The limits are now 10 messages and 60 bytes of answers, small enough to pass with a few short
  // requests.
  t.open("2025-03-26");
  // One reply is enough, since only request 2 may reach the helper.
  t.helper.answer("[]");
  const std::string tooMuch =
      "Invalid Request: the answers to this batch passed 60 bytes; send this request again on "
      "its own";
  // The answer to ping 1 takes 36 bytes, less than 60, so request 2 still runs. Its long answer
  // passes the bound but is kept whole; requests 3 and 4 then get the short error, even though 3
  // is only a ping. The notification between them is not answered, but it still takes effect.
  EXPECT_EQ(
      t.send("[" + ping(1) + "," + callLine(2, "list_apps", "{}") + "," + ping(3) +
             R"(,{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9}},)" +
             callLine(4, "list_apps", "{}") + "]"),
      "[" + pong(1) + "," +
          R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"No app that may be inspected is running."}],"isError":false}},)" +
          rpcError("3", -32600, tooMuch) + "," + rpcError("4", -32600, tooMuch) + "]");
  // Request 2 is the one call; request 4 was refused without asking the helper.
  EXPECT_EQ(t.helper.calls.size(), 1u);
  // The cancellation after the bound was still taken note of.
  EXPECT_EQ(t.send(callLine(9, "list_apps", "{}")), kNothing);
  // Too many messages: refused before any is handled.
  std::string eleven = "[";
  // Eleven pings are one more than batchCalls allows, so the batch is refused by its count,
  // whatever the size of its answers would be.
  for (int id = 1; id <= 11; ++id) eleven += (id > 1 ? "," : "") + ping(id);
  EXPECT_EQ(t.send(eleven + "]"),
            rpcError("null", -32600, "Invalid Request: a batch may hold at most 10 messages"));
}

}  // namespace
