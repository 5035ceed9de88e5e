/*
 * Runs serveConnection over a socket pair and checks who gets a session, what the client is told
 * and what is logged. FakePlatform supplies the peer's facts, the test queues the client's
 * messages up front, and the call then runs to its end on the same thread. LogCapture diverts
 * standard error meanwhile, so the exact log lines can be compared. The tests follow the order of
 * the gates: the peer check comes before anything is read, and the hello before any request.
 */
#include "server/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/hex.h"
#include "fake_platform.h"

namespace {

const std::string tokenHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// The setup holds the decoded 32 bytes, while the client sends the 64 hex digits in its hello.
const std::string token = *hexString(tokenHex);
const std::string cdhash = "0123456789abcdef0123456789abcdef01234567";

// Routes the log (descriptor 2) into a file for the length of a test.
class LogCapture {
 public:
  // The original descriptor 2 is duplicated first, so that the destructor can put it back.
  LogCapture() {
    char pattern[] = "/tmp/log-XXXXXX";
    fd_ = ::mkstemp(pattern);
    path_ = pattern;
    saved_ = ::dup(2);
    ::dup2(fd_, 2);
  }
  ~LogCapture() {
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Reads with pread and an offset of its own. Descriptor 2 shares its file position with fd_, so
  // a plain read would move the place where the next log line is written.
  std::string text() const {
    std::string bytes;
    char chunk[4096];
    ssize_t n;
    off_t offset = 0;
    while ((n = ::pread(fd_, chunk, sizeof chunk, offset)) > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
      offset += n;
    }
    return bytes;
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

class Connection : public ::testing::Test {
 protected:
  // The first end goes to the code under test, the second plays the client.
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  void TearDown() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void clientSends(const std::string& bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Takes what has already arrived without waiting. The server's end is still open, so a blocking
  // read would hang once the replies run out.
  std::string clientReceives() {
    std::string bytes;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fds[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  int fds[2] = {-1, -1};
  FakePlatform fake;
  std::atomic<bool> served{false};
  int requests = 0;
  // Declared last because its initializer uses the members above. The handler counts the requests
  // that get past the hello.
  SessionSetup setup{token, served, fake.system, fake.identity,
                     [this](std::string_view, const Json::Value&, Json::Allocator&) {
                       ++requests;
                       return Json::Value(rapidjson::kObjectType);
                     }};
};

TEST_F(Connection, ARefusedPeerGetsOneLineAndNothingIsRead) {
  fake.identity.peer = PeerFacts{321, cdhash, "", "intruder"};
  fake.identity.validity = -67050;
  std::string hello = R"({"id":1,"method":"hello","token":")" + tokenHex + "\"}\n";
  clientSends(hello);
  LogCapture log;
  // The rule asks for a hash of forty ones, which the peer does not have.
  EXPECT_FALSE(serveConnection(fds[0], "cdhash H\"" + std::string(40, '1') + "\"", setup));
  EXPECT_EQ(clientReceives(),
            "{\"id\":0,\"ok\":false,\"error\":\"This helper answers Quenlor only.\"}\n");
  EXPECT_EQ(
      log.text(),
      "quenlor-computer-use: peer refused: refused pid=321 identifier=intruder team=- cdhash=" +
          cdhash + " (-67050)\n");
  EXPECT_FALSE(served.load());
  // The hello is still unread on the connection.
  char bytes[256];
  // Getting the full length of the hello back shows that not one byte was consumed before the
  // refusal.
  EXPECT_EQ(::recv(fds[0], bytes, sizeof bytes, MSG_DONTWAIT), static_cast<ssize_t>(hello.size()));
}

TEST_F(Connection, WithoutAPeerRuleEveryPeerIsRefused) {
  fake.identity.peer = PeerFacts{9, cdhash, "", "quenlor-client"};
  LogCapture log;
  // A missing rule refuses everyone instead of admitting everyone, and the log gives that as the
  // reason.
  EXPECT_FALSE(serveConnection(fds[0], std::nullopt, setup));
  EXPECT_EQ(log.text(),
            "quenlor-computer-use: peer refused: no peer rule in this launch; refused pid=9 "
            "identifier=quenlor-client team=- cdhash=" +
                cdhash + "\n");
  EXPECT_EQ(clientReceives(),
            "{\"id\":0,\"ok\":false,\"error\":\"This helper answers Quenlor only.\"}\n");
}

TEST_F(Connection, AnAdmittedPeerGetsASession) {
  fake.identity.peer = PeerFacts{9, cdhash, "", "quenlor-client"};
  // Both lines are queued before serving starts. Closing the client's write side then marks the
  // end of input, without which the session would wait for more from this same thread.
  clientSends(R"({"id":1,"method":"hello","token":")" + tokenHex + "\"}\n" +
              R"({"id":2,"method":"status"})"
              "\n");
  ::shutdown(fds[1], SHUT_WR);
  LogCapture log;
  EXPECT_TRUE(serveConnection(fds[0], "cdhash H\"" + cdhash + "\"", setup));
  EXPECT_TRUE(served.load());
  // Two messages were sent, but the hello is handled by the session itself and does not reach the
  // handler.
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(log.text(),
            "quenlor-computer-use: peer accepted: pid=9 identifier=quenlor-client "
            "team=- cdhash=" +
                cdhash + "\n");
}

TEST_F(Connection, AFailedHelloIsLoggedAndNotGreeted) {
  fake.identity.peer = PeerFacts{9, cdhash, "", "quenlor-client"};
  clientSends(R"({"id":1,"method":"status"})"
              "\n");
  LogCapture log;
  // The peer passes its check, yet the result is false, as no session began. The reply carries the
  // id of the message that was read, 1, where a refused peer gets 0.
  EXPECT_FALSE(serveConnection(fds[0], "cdhash H\"" + cdhash + "\"", setup));
  EXPECT_EQ(log.text(),
            "quenlor-computer-use: peer accepted: pid=9 identifier=quenlor-client team=- cdhash=" +
                cdhash +
                "\nquenlor-computer-use: first message was not the launch's hello; closing\n");
  EXPECT_EQ(clientReceives(),
            "{\"id\":1,\"ok\":false,\"error\":\"This helper answers Quenlor only.\"}\n");
}

}  // namespace
