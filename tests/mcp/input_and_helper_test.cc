// Reading newline-delimited messages from a pipe (split reads, a last line
// without its newline, an overlong line that is dropped but reported), and
// where the helper is looked for and what a call gets when it cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "helper_process.h"
#include "line_reader.h"

namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    closeWriter();
    ::close(fds_[0]);
  }
  void write(const std::string& bytes) {
    EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int reader() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(LineReaderTest, LinesAcrossReadsAndAtTheEnd) {
  Pipe pipe;
  Mcp::LineReader reader(pipe.reader(), 16);
  pipe.write("{\"a\":");
  EXPECT_EQ(reader.pump(std::chrono::milliseconds(1000)), 0u);
  pipe.write("1}\n\nxy");
  EXPECT_EQ(reader.pump(std::chrono::milliseconds(1000)), 2u);
  EXPECT_EQ(reader.queued(0).text, "{\"a\":1}");
  EXPECT_EQ(reader.queued(1).text, "");
  pipe.write("z-this-line-is-far-too-long\nok\nlast");
  pipe.closeWriter();
  std::vector<std::pair<std::string, bool>> seen;
  while (auto line = reader.next()) seen.emplace_back(line->text, line->tooLong);
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, bool>>{
                {"{\"a\":1}", false}, {"", false}, {"", true}, {"ok", false}, {"last", false}}));
  EXPECT_TRUE(reader.ended());
}

TEST(LineReaderTest, NothingMoreIsReadWhileTheQueueIsFull) {
  Pipe pipe;
  Mcp::LineReader reader(pipe.reader(), 64, 10);
  pipe.write("aaaaaaaa\nbbbbbbbb\n");
  EXPECT_EQ(reader.pump(std::chrono::milliseconds(1000)), 2u);
  pipe.write("cc\n");
  // 16 bytes queued, more than 10: the new line stays in the pipe.
  EXPECT_EQ(reader.pump(std::chrono::milliseconds(100)), 0u);
  // Once lines leave the queue, reading goes on.
  reader.drop(1);
  EXPECT_EQ(reader.pump(std::chrono::milliseconds(1000)), 1u);
  ASSERT_EQ(reader.queuedCount(), 2u);
  EXPECT_EQ(reader.queued(1).text, "cc");
}

TEST(HelperPlacesTest, BesideTheProgramThenInLibexec) {
  EXPECT_EQ(Mcp::helperCandidates("/opt/q/bin/quenlor-mcp"),
            (std::vector<std::string>{"/opt/q/bin/quenlor-computer-use",
                                      "/opt/q/bin/../libexec/quenlor/quenlor-computer-use"}));
  // Nothing executable in either place: the first is named, to fail clearly.
  EXPECT_EQ(Mcp::findHelper("/nonexistent/bin/quenlor-mcp"),
            "/nonexistent/bin/quenlor-computer-use");
}

TEST(HelperPlacesTest, AHelperThatCannotStartMakesTheCallUnavailable) {
  Mcp::HelperProcess process("/nonexistent/quenlor-computer-use");
  Json::Document params;
  params.SetObject();
  for (int attempt = 0; attempt < 2; ++attempt) {
    Mcp::HelperReply reply = process.call("status", params, nullptr);
    EXPECT_EQ(reply.kind, Mcp::HelperReply::Kind::unavailable);
    EXPECT_EQ(
        reply.message,
        "cannot start the helper /nonexistent/quenlor-computer-use: No such file or directory");
  }
}

}  // namespace

// The helper link against a scripted helper process: replies it must pass
// over or drop, and a helper that is stuck or busy with a cancelled call is
// ended and replaced.
class HelperLinkTest : public ::testing::Test {
 protected:
  // Short for the stuck helper; room for the 33 MiB reply otherwise.
  static std::chrono::milliseconds shortBound(std::string_view method, const Json::Value&) {
    return std::chrono::milliseconds(method == "silent" ? 500 : 30000);
  }
  Mcp::HelperReply call(const char* method, const Mcp::Interrupted& interrupted = nullptr) {
    return process.call(method, params, interrupted);
  }
  std::int64_t helperPid() {
    Mcp::HelperReply reply = call("pid");
    EXPECT_EQ(reply.kind, Mcp::HelperReply::Kind::result) << reply.message;
    return reply.result.IsInt64() ? reply.result.GetInt64() : -1;
  }
  static bool alive(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

  Mcp::HelperProcess process{FAKE_HELPER, &HelperLinkTest::shortBound};
  Json::Document params{rapidjson::kObjectType};
};

TEST_F(HelperLinkTest, RepliesAreReadAsTheyCome) {
  std::int64_t pid = helperPid();
  ASSERT_GT(pid, 0);
  Mcp::HelperReply stale = call("stale");
  ASSERT_EQ(stale.kind, Mcp::HelperReply::Kind::result);
  EXPECT_STREQ(stale.result.GetString(), "new");
  Mcp::HelperReply bare = call("bare");
  EXPECT_EQ(bare.kind, Mcp::HelperReply::Kind::result);
  EXPECT_TRUE(bare.result.IsNull());
  Mcp::HelperReply refused = call("refuse");
  EXPECT_EQ(refused.kind, Mcp::HelperReply::Kind::refused);
  EXPECT_EQ(refused.message, "No.");
  EXPECT_EQ(refused.code, "never");
  // A reply too large to keep is dropped; the helper stays in step and is kept.
  Mcp::HelperReply huge = call("huge");
  EXPECT_EQ(huge.kind, Mcp::HelperReply::Kind::unavailable);
  EXPECT_EQ(huge.message,
            "its reply was larger than 32 MiB and was dropped; ask for fewer elements (max_nodes)");
  EXPECT_EQ(helperPid(), pid);
}

TEST_F(HelperLinkTest, AStuckHelperIsEndedAtItsDeadlineAndReplaced) {
  std::int64_t pid = helperPid();
  ASSERT_GT(pid, 0);
  Mcp::HelperReply silent = call("silent");
  EXPECT_EQ(silent.kind, Mcp::HelperReply::Kind::unavailable);
  EXPECT_EQ(silent.message,
            "it did not answer within 0 s; it was ended, and the next call starts a new one");
  EXPECT_FALSE(alive(pid));
  std::int64_t next = helperPid();
  EXPECT_GT(next, 0);
  EXPECT_NE(next, pid);
}

TEST_F(HelperLinkTest, ACancelledCallEndsTheHelperThatWorksOnIt) {
  std::int64_t pid = helperPid();
  ASSERT_GT(pid, 0);
  // Cancelled before it is sent: the helper is never asked, and stays.
  EXPECT_EQ(call("silent", [] { return true; }).kind, Mcp::HelperReply::Kind::abandoned);
  EXPECT_EQ(helperPid(), pid);
  // Cancelled while the helper works on it.
  int asked = 0;
  Mcp::HelperReply cancelled = call("silent", [&asked] { return asked++ > 0; });
  EXPECT_EQ(cancelled.kind, Mcp::HelperReply::Kind::abandoned);
  EXPECT_FALSE(alive(pid));
  std::int64_t next = helperPid();
  EXPECT_GT(next, 0);
  EXPECT_NE(next, pid);
}

// While a new helper starts, the caller is still asked whether to go on (so
// that the server answers its client's pings meanwhile) and may give the
// start up; a helper given up is ended, and the next call starts afresh.
TEST_F(HelperLinkTest, AStartingHelperKeepsAskingAndCanBeGivenUp) {
  const std::string pidFile = ::testing::TempDir() + "slow-helper-pid";
  ::setenv("FAKE_HELPER_SLOW_START", pidFile.c_str(), 1);
  int asked = 0;
  Mcp::HelperReply slow = call("pid", [&asked] {
    ++asked;
    return false;
  });
  EXPECT_EQ(slow.kind, Mcp::HelperReply::Kind::result) << slow.message;
  // Two seconds of start-up: asked far more often than the once before the
  // request and the few times while its reply is awaited.
  EXPECT_GE(asked, 10);

  // Given up halfway through the start of its replacement.
  process.stop();
  ::remove(pidFile.c_str());
  // Given up once the helper is there but does not listen yet.
  Mcp::HelperReply given = call("pid", [&pidFile] { return std::ifstream(pidFile).good(); });
  EXPECT_EQ(given.kind, Mcp::HelperReply::Kind::abandoned) << given.message;
  ::unsetenv("FAKE_HELPER_SLOW_START");
  std::ifstream written(pidFile);
  std::int64_t startedPid = 0;
  ASSERT_TRUE(written >> startedPid) << "the replacement never started";
  EXPECT_FALSE(alive(startedPid));
  EXPECT_GT(helperPid(), 0);
  ::remove(pidFile.c_str());
}

TEST(HelperBoundTest, TheHelpersOwnBoundAndAMargin) {
  auto bound = [](const char* method, const char* params) {
    std::optional<Json::Document> parsed = Json::parse(params);
    return Mcp::replyBound(method, *parsed).count();
  };
  EXPECT_EQ(bound("apps", "{}"), 10000);
  EXPECT_EQ(bound("state", R"({"pid":1})"), 15000);
  EXPECT_EQ(bound("state", R"({"pid":1,"screenshot":true})"), 30000);
  EXPECT_EQ(bound("state", R"({"pid":1,"screenshot":"yes"})"), 15000);
}
