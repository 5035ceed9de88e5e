// Transcripts of the session: bytes in over a socket pair, exact lines out.
#include "server/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "common/hex.h"
#include "fake_platform.h"
#include "common/inspect_error.h"
#include "platform/platform_error.h"

namespace {

// 64 hex digits, which decode to the 32 raw bytes the session is set up with; the hello carries
// the hex text.
const std::string tokenHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string token = *hexString(tokenHex);
// The tail of a refusal, from the comma after the id to the closing brace. A test puts {"id":...
// in front of it to get the whole line.
const std::string refused = R"(,"ok":false,"error":"This helper answers Quenlor only."})";

// The id is pasted in as raw JSON, so a string id must bring its own quotes: hello("\"h\"") sends
// "id":"h", while hello("3") sends the number 3.
std::string hello(const std::string& id = "0", const std::string& tokenText = tokenHex) {
  return R"({"id":)" + id + R"(,"method":"hello","token":")" + tokenText + "\"}\n";
}

// The session runs inside the test process, so the pid it reports is the test's own.
std::string welcome(const std::string& id = "0") {
  return R"({"id":)" + id + R"(,"ok":true,"result":{"pid":)" + std::to_string(::getpid()) +
         R"(,"version":"1.2.3","team":""}})";
}

// One session over a socket pair, with a request handler that records what it
// was asked and answers by method name.
// A connected socket pair: [0] the session's side, [1] the client's.
struct SocketPair {
  // A constructor cannot use ASSERT, so a failed socketpair leaves -1 in both slots for the
  // fixture's SetUp to catch.
  SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fds[0] = fds[1] = -1;
    // Room for every reply of a test, since the test reads only afterwards.
    int big = 8 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  }
  ~SocketPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fds[2];
};

// Drives one session from a single thread: feed() hands bytes straight to receive(), the replies
// land in the socket buffer, and replies() collects them afterwards. Requests that get past the
// session reach handle(), which records them in calls. The tests compare both the reply lines and
// the recorded calls.
class Transcript : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(fds_[0], 0); }

  // Stands in for the real request handler. The call is recorded before anything is thrown, so
  // calls also lists the requests that failed. The method name picks the outcome: four names
  // throw, "nan" returns a number JSON cannot express, and any other name is echoed back in an
  // object.
  Json::Value handle(std::string_view method, const Json::Value& params,
                     Json::Allocator& allocator) {
    calls.emplace_back(method, *Json::write(params));
    if (method == "inspect") throw InspectError("bad-args", "pid is required.");
    if (method == "platform") throw PlatformError("capture: the display went away");
    // An int is not derived from std::exception, so only a catch-all in the session can turn this
    // into a reply.
    if (method == "other") throw 42;
    if (method == "nan") return Json::Value(std::nan(""));
    if (method == "hello") throw InspectError("unknown-method", "Unknown method hello.");
    Json::Value result(rapidjson::kObjectType);
    result.AddMember("method", Json::text(method, allocator), allocator);
    return result;
  }

  // Feeds bytes as one read would; false once the session has ended.
  bool feed(std::string_view bytes) { return session_.receive(bytes); }

  // Feeds bytes in pieces of at most size bytes.
  bool feedIn(std::string_view bytes, std::size_t size) {
    // substr shortens the last piece by itself. Feeding stops at the first false, since the
    // session is over by then.
    for (std::size_t i = 0; i < bytes.size(); i += size) {
      if (!feed(bytes.substr(i, size))) return false;
    }
    return true;
  }

  // Every complete line the client side has received so far.
  std::vector<std::string> replies() {
    char chunk[65536];
    for (;;) {
      // MSG_DONTWAIT makes an empty socket return at once with -1, so a test that expects no reply
      // does not hang here. End of stream gives 0 and leaves the loop the same way.
      ssize_t n = ::recv(fds_[1], chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) break;
      received_.append(chunk, static_cast<std::size_t>(n));
    }
    std::vector<std::string> lines;
    std::size_t newline;
    // Bytes after the last newline stay in received_ for the next call, so an incomplete reply is
    // not reported as a line.
    while ((newline = received_.find('\n')) != std::string::npos) {
      lines.push_back(received_.substr(0, newline));
      received_.erase(0, newline + 1);
    }
    return lines;
  }

  // Brings the session past the hello and takes the welcome off the socket, so that later calls to
  // replies() show only what the test itself provoked.
  void greet() {
    ASSERT_TRUE(feed(hello()));
    ASSERT_EQ(replies(), std::vector<std::string>{welcome()});
  }

  // The order of these members matters, because they are initialised from top to bottom: the
  // socket pair must exist before fds_ points into it, and served, fake and setup before session_
  // is built from them. Destruction runs the other way, so the session goes before the sockets are
  // closed.
  SocketPair pair_;
  int* fds_ = pair_.fds;
  FakePlatform fake;
  std::atomic<bool> served{false};
  std::vector<std::pair<std::string, std::string>> calls;
  SessionSetup setup{token, served, fake.system, fake.identity,
                     [this](std::string_view m, const Json::Value& p, Json::Allocator& a) {
                       return handle(m, p, a);
                     }};
  Session session_{fds_[0], setup};
  std::string received_;
};

TEST_F(Transcript, HelloWelcomesAndSetsServed) {
  ASSERT_TRUE(feed(hello()));
  EXPECT_EQ(replies(), std::vector<std::string>{welcome()});
  EXPECT_TRUE(served.load());
  EXPECT_TRUE(session_.greeted());
}

TEST_F(Transcript, HelloReplyFallsBackToVersionZeroAndShowsTheTeam) {
  // The fake is changed after the session was built, so this passes only if version and team are
  // read when the hello is answered, not copied at construction.
  fake.system.shortVersionText = std::nullopt;
  fake.identity.team = "ABCDE12345";
  ASSERT_TRUE(feed(hello()));
  EXPECT_EQ(replies(), std::vector<std::string>{R"({"id":0,"ok":true,"result":{"pid":)" +
                                                std::to_string(::getpid()) +
                                                R"(,"version":"0","team":"ABCDE12345"}})"});
}

TEST_F(Transcript, UpperCaseTokenIsTheSameToken) {
  std::string upper = tokenHex;
  // toupper is undefined for negative values other than EOF, hence the detour through unsigned
  // char. Digits come back unchanged; only a to f differ.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(feed(hello("0", upper)));
  EXPECT_EQ(replies(), std::vector<std::string>{welcome()});
}

TEST_F(Transcript, IdsAreEchoedAsTheSameJsonValue) {
  ASSERT_TRUE(feed(hello(R"("abc")")));
  EXPECT_EQ(replies(), std::vector<std::string>{welcome(R"("abc")")});
  struct Case {
    std::string id, echoed;
  };
  const std::vector<Case> cases = {
      {"7", "7"},
      {"-3", "-3"},
      {"1.5", "1.5"},
      {"null", "null"},
      {"true", "true"},
      {R"([1,"x",{"y":null}])", R"([1,"x",{"y":null}])"},
      {R"({"a":{"b":[]}})", R"({"a":{"b":[]}})"},
      // Zeros that once took the JSON library into undefined behaviour.
      {"0e-30", "0.0"},
      {"-0." + std::string(40, '0'), "-0.0"},
      {"0.0e-400", "0.0"},
      {"-0", "0"},
      {"184467440737095516159", "184467440737095500000.0"},
      {"1e2", "100.0"},
      {R"("\u00e9\n")", "\"\xc3\xa9\\n\""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(feed(R"({"id":)" + c.id +
                     R"(,"method":"m"})"
                     "\n"));
    EXPECT_EQ(replies(), std::vector<std::string>{R"({"id":)" + c.echoed +
                                                  R"(,"ok":true,"result":{"method":"m"}})"})
        << c.id;
  }
}

TEST_F(Transcript, HelloWithoutIdIsAnsweredWithNull) {
  ASSERT_TRUE(feed(R"({"method":"hello","token":")" + tokenHex + "\"}\n"));
  EXPECT_EQ(replies(), std::vector<std::string>{welcome("null")});
}

TEST(SessionRefusal, WrongFirstMessagesEndTheSession) {
  struct Case {
    std::string line;
    std::string reply;
  };
  // 64 valid hex digits, as long as the real token, so this case can fail only on the comparison
  // of the contents.
  const std::string wrongToken = std::string(63, '0') + "1";
  // Each line breaks the hello in one way or more: another method, a missing id, a capital letter
  // in the method, or a token that is absent, not a string or wrong. The token lengths matter: 62
  // digits decode to 31 bytes, the extra 00 makes 33, and the 0x case keeps 64 characters but x is
  // no hex digit. The id is echoed even in a refusal, as null when there was none.
  const std::vector<Case> cases = {
      {R"({"id":5,"method":"status"})", R"({"id":5)" + refused},
      {R"({"method":"status","token":")" + tokenHex + "\"}", R"({"id":null)" + refused},
      {R"({"id":"h","method":"Hello","token":")" + tokenHex + "\"}", R"({"id":"h")" + refused},
      {R"({"id":1,"method":"hello","token":")" + tokenHex.substr(0, 62) + "\"}",
       R"({"id":1)" + refused},
      {R"({"id":1,"method":"hello"})", R"({"id":1)" + refused},
      {R"({"id":1,"method":"hello","token":7})", R"({"id":1)" + refused},
      {R"({"id":1,"method":"hello","token":"0x)" + tokenHex.substr(2) + "\"}",
       R"({"id":1)" + refused},
      {R"({"id":1,"method":"hello","token":")" + wrongToken + "\"}", R"({"id":1)" + refused},
      {R"({"id":[2],"method":"hello","token":")" + tokenHex + "00\"}", R"({"id":[2])" + refused},
  };
  for (const auto& c : cases) {
    // A refusal ends the session for good, so every case needs its own socket pair and session.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    FakePlatform fake;
    std::atomic<bool> served{false};
    int handled = 0;
    SessionSetup setup{token, served, fake.system, fake.identity,
                       [&](std::string_view, const Json::Value&, Json::Allocator&) {
                         ++handled;
                         return Json::Value();
                       }};
    Session session(fds[0], setup);
    // A request after the refused line in the same read is never looked at.
    EXPECT_FALSE(session.receive(c.line + "\n" + hello()));
    char buffer[4096];
    ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(n, 0) << c.line;
    // The comparison covers everything that was sent, so it also proves that the valid hello
    // behind the refused line got no answer.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.reply + "\n") << c.line;
    EXPECT_FALSE(served.load());
    EXPECT_FALSE(session.greeted());
    EXPECT_EQ(handled, 0);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

TEST(SessionRefusal, APeerThatNoLongerPassesAtHelloIsRefused) {
  struct Case {
    std::optional<std::string> recheck;  // what the check at hello answers
    bool tokenRight;
    bool greeted;
    int checks;
  };
  // The last column is how often the check may run. In the second case the token is right and the
  // check alone causes the refusal.
  const std::vector<Case> cases = {
      {std::nullopt, true, true, 1},
      {"refused pid=7 identifier=sh team=- cdhash=x (-67065)", true, false, 1},
      // A wrong token is refused before the peer needs looking at again.
      {std::nullopt, false, false, 0},
  };
  for (const auto& c : cases) {
    SocketPair pair;
    FakePlatform fake;
    std::atomic<bool> served{false};
    int handled = 0;
    int checks = 0;
    SessionSetup setup{token, served, fake.system, fake.identity,
                       [&](std::string_view, const Json::Value&, Json::Allocator&) {
                         ++handled;
                         return Json::Value();
                       }};
    // The third argument is run at the hello: nullopt lets the peer pass, a text refuses it. That
    // text does not reach the client, which gets the same refusal as for a wrong token.
    Session session(pair.fds[0], setup, [&] {
      ++checks;
      return c.recheck;
    });
    // 64 times f is well-formed hex of the right length, so the token is turned down for its value
    // and not for its form.
    std::string line = c.tokenRight ? hello("3") : hello("3", std::string(64, 'f'));
    // The apps request travels in the same read. It must reach the handler once after a welcome
    // and not at all after a refusal, which is what handled counts.
    EXPECT_EQ(session.receive(line + R"({"id":4,"method":"apps"})" + "\n"), c.greeted);
    char buffer[4096];
    ssize_t n = ::recv(pair.fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    std::string first(buffer, static_cast<std::size_t>(n));
    // After a welcome the reply to apps follows in the same buffer, so only the first line is kept
    // for the comparison.
    first.resize(first.find('\n'));
    if (c.greeted) {
      EXPECT_EQ(first, welcome("3"));
    } else {
      EXPECT_EQ(first, R"({"id":3)" + refused);
    }
    EXPECT_EQ(served.load(), c.greeted);
    EXPECT_EQ(session.greeted(), c.greeted);
    EXPECT_EQ(handled, c.greeted ? 1 : 0);
    EXPECT_EQ(checks, c.checks);
  }
}

TEST_F(Transcript, LinesThatAreNotObjectsAreIgnoredBeforeAndAfterHello) {
  // Among these are blank lines, valid JSON of other types, an object cut short, two objects on
  // one line, bytes that are not UTF-8, and a hello with the right token inside an array. The last
  // one shows that a token counts only in a top-level object.
  const std::string ignored =
      "\r\n\n plain text\n[1,2]\n42\n\"text\"\nnull\n{\"unfinished\":\n{} {}\n"
      "\xff\xfe{}\n[{\"method\":\"hello\",\"token\":\"" +
      tokenHex + "\"}]\n";
  // Receive still returns true: a line that is no object does not count as a wrong first message,
  // so the greeting afterwards works.
  ASSERT_TRUE(feed(ignored));
  EXPECT_TRUE(replies().empty());
  EXPECT_FALSE(served.load());
  greet();
  ASSERT_TRUE(feed(ignored));
  EXPECT_TRUE(replies().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Transcript, TwoRequestsInOneReadAreAnsweredInOrder) {
  greet();
  ASSERT_TRUE(feed(R"({"id":1,"method":"a"})"
                   "\n"
                   R"({"id":2,"method":"b"})"
                   "\n"));
  EXPECT_EQ(replies(), (std::vector<std::string>{R"({"id":1,"ok":true,"result":{"method":"a"}})",
                                                 R"({"id":2,"ok":true,"result":{"method":"b"}})"}));
}

TEST_F(Transcript, ByteByByteGivesTheSameTranscript) {
  // A carriage return before the newline is accepted as part of the line ending, and the bare \r\n
  // is an empty line without a reply.
  std::string bytes = hello("\"h\"") +
                      R"({"id":1,"method":"a"})"
                      "\r\n"
                      "\r\n" +
                      R"({"id":2,"method":"b","params":{"pid":3}})"
                      "\n";
  // With one byte per read every line is put together from the session's buffer, the hello
  // included.
  ASSERT_TRUE(feedIn(bytes, 1));
  EXPECT_EQ(replies(), (std::vector<std::string>{welcome("\"h\""),
                                                 R"({"id":1,"ok":true,"result":{"method":"a"}})",
                                                 R"({"id":2,"ok":true,"result":{"method":"b"}})"}));
  EXPECT_EQ(calls.back().second, R"({"pid":3})");
}

TEST_F(Transcript, MethodAndParamsDefaults) {
  greet();
  ASSERT_TRUE(feed(R"({"id":1})"
                   "\n"
                   R"({"id":2,"method":7,"params":"x"})"
                   "\n"
                   R"({"id":3,"method":"m","params":[1]})"
                   "\n"
                   R"({"id":4,"method":"m","params":{"a":[true]}})"
                   "\n"));
  // A method that is missing or not a string reaches the handler as an empty name, and params that
  // are missing or not an object as {}. Neither is refused by the session itself.
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{
                       {"", "{}"}, {"", "{}"}, {"m", "{}"}, {"m", R"({"a":[true]})"}}));
  EXPECT_EQ(replies().size(), 4u);
}

TEST_F(Transcript, FailuresAreAnsweredWithAndWithoutCode) {
  greet();
  ASSERT_TRUE(feed(R"({"id":1,"method":"inspect"})"
                   "\n"
                   R"({"id":2,"method":"platform"})"
                   "\n"
                   R"({"id":3,"method":"other"})"
                   "\n"
                   R"({"id":4,"method":"a"})"
                   "\n"));
  // Only the InspectError puts a code in its reply. The thrown int has no message to pass on and
  // becomes "internal error". The fourth request shows that none of these failures ends the
  // session.
  EXPECT_EQ(replies(), (std::vector<std::string>{
                           R"({"id":1,"ok":false,"error":"pid is required.","code":"bad-args"})",
                           R"({"id":2,"ok":false,"error":"capture: the display went away"})",
                           R"({"id":3,"ok":false,"error":"internal error"})",
                           R"({"id":4,"ok":true,"result":{"method":"a"}})"}));
}

TEST_F(Transcript, AReplyThatCannotBeWrittenIsDroppedAndTheSessionGoesOn) {
  greet();
  // The handler returns normally here; it is the writing of NaN as JSON that fails. Request 1
  // therefore gets no line at all, not even an error.
  ASSERT_TRUE(feed(R"({"id":1,"method":"nan"})"
                   "\n"
                   R"({"id":2,"method":"a"})"
                   "\n"));
  EXPECT_EQ(replies(), std::vector<std::string>{R"({"id":2,"ok":true,"result":{"method":"a"}})"});
}

TEST_F(Transcript, ASecondHelloIsAnOrdinaryRequest) {
  greet();
  // Once greeted, the session passes hello on like any other method, and the error seen here is
  // the one handle() throws for it.
  ASSERT_TRUE(feed(hello("9")));
  EXPECT_EQ(replies(),
            std::vector<std::string>{
                R"({"id":9,"ok":false,"error":"Unknown method hello.","code":"unknown-method"})"});
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "hello");
  ASSERT_TRUE(feed(R"({"id":10,"method":"a"})"
                   "\n"));
  EXPECT_EQ(replies().size(), 1u);
}

// A request line of exactly n bytes (newline not counted).
std::string lineOf(std::size_t n) {
  // The fixed parts take 30 and 2 bytes, so n = 100 leaves 68 x's as padding. n must be at least
  // 32, or the unsigned subtraction wraps around.
  std::string head = R"({"id":1,"method":"big","pad":")";
  std::string tail = "\"}";
  return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

TEST_F(Transcript, AOneMebibyteLineIsHandledHoweverItIsSplit) {
  greet();
  // The line alone fills the limit exactly, and the newline is one byte more. That is still
  // accepted, as the limit ends a session only while no newline is in the buffer.
  const std::string line = lineOf(Session::pendingLimit) + "\n";
  const std::string reply = R"({"id":1,"ok":true,"result":{"method":"big"}})";
  // All four rounds use the same session, so a line must be gone from the buffer once answered, or
  // the next round would go over the limit.
  for (std::size_t piece :
       {std::size_t{65536}, std::size_t{65535}, std::size_t{1000003}, line.size()}) {
    ASSERT_TRUE(feedIn(line, piece)) << piece;
    EXPECT_EQ(replies(), std::vector<std::string>{reply}) << piece;
  }
}

TEST_F(Transcript, MoreThanOneMebibyteWithoutNewlineEndsTheSession) {
  greet();
  // Exactly the limit without a newline is still allowed; the single x fed afterwards is the byte
  // that ends the session.
  std::string bytes(Session::pendingLimit, 'x');
  ASSERT_TRUE(feedIn(bytes, 65536));
  EXPECT_FALSE(feed("x"));
  EXPECT_TRUE(replies().empty());
}

TEST_F(Transcript, ABufferAboveTheLimitWithANewlineIsStillWorkedThrough) {
  greet();
  // The request and its newline are 22 bytes, so this one read brings limit + 22. Once the request
  // is taken out, exactly the limit remains, which is allowed.
  std::string bytes = R"({"id":1,"method":"a"})"
                      "\n" +
                      std::string(Session::pendingLimit, 'x');
  ASSERT_TRUE(feed(bytes));
  EXPECT_EQ(replies(), std::vector<std::string>{R"({"id":1,"ok":true,"result":{"method":"a"}})"});
  // What is left is above the limit without a newline once more bytes come.
  EXPECT_FALSE(feed("y"));
}

TEST_F(Transcript, DeepNestingIsNotJsonButModerateNestingIs) {
  greet();
  // A parser that calls itself for every bracket could run out of stack on a line like this. The
  // line must be dropped like other text that is not JSON, with the session still running.
  ASSERT_TRUE(feedIn(std::string(Session::pendingLimit, '[') + "\n", 65536));
  // The object around the id adds one level: 601 levels are dropped without a reply, while the 501
  // levels further down are parsed and echoed.
  std::string deep = std::string(600, '[') + std::string(600, ']');
  ASSERT_TRUE(feed(R"({"id":)" + deep +
                   R"(,"method":"a"})"
                   "\n"));
  EXPECT_TRUE(replies().empty());
  std::string nested = std::string(500, '[') + std::string(500, ']');
  ASSERT_TRUE(feed(R"({"id":)" + nested +
                   R"(,"method":"a"})"
                   "\n"));
  EXPECT_EQ(replies(), std::vector<std::string>{R"({"id":)" + nested +
                                                R"(,"ok":true,"result":{"method":"a"}})"});
}

TEST_F(Transcript, RunEndsWhenTheClientClosesItsSide) {
  std::string bytes = hello() + R"({"id":1,"method":"a"})"
                                "\n";
  // These few bytes fit into the socket buffer, so they can be written before run() starts and no
  // second thread is needed.
  ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::shutdown(fds_[1], SHUT_WR);
  // Closing only the sending direction gives run() its end of stream, while the replies can still
  // be read. True means that the session was greeted.
  EXPECT_TRUE(session_.run());
  EXPECT_EQ(replies(),
            (std::vector<std::string>{welcome(), R"({"id":1,"ok":true,"result":{"method":"a"}})"}));
}

TEST_F(Transcript, RunWithoutHelloIsNotGreeted) {
  ::shutdown(fds_[1], SHUT_WR);
  EXPECT_FALSE(session_.run());
  EXPECT_FALSE(served.load());
}

TEST_F(Transcript, RunEndsAfterTooMuchWithoutNewline) {
  // The data may be more than the socket buffer holds, so it needs a thread of its own; a write
  // from this one would block before run() could read anything.
  std::thread writer([fd = fds_[1]] {
    std::string hi = hello();
    (void)::write(fd, hi.data(), hi.size());
    // One byte over the limit is enough to end the session without the client closing its side.
    std::string bytes(Session::pendingLimit + 1, 'x');
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  });
  // True although the session ended on too much input, because the hello had succeeded. The writer
  // may still be stuck in send at this point; the shutdown makes that call fail so that join
  // returns, and MSG_NOSIGNAL keeps the failure from raising SIGPIPE.
  EXPECT_TRUE(session_.run());
  ::shutdown(fds_[1], SHUT_RDWR);
  writer.join();
}

}  // namespace
