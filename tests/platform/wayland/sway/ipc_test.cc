// The sway IPC client against a fake sway on a Unix socket: a good exchange,
// and servers that lie, stall, send too much or hang up.
#include "platform/wayland/sway/ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "foreign_socket.h"

namespace {

using namespace std::chrono_literals;

// Listens on a socket in a fresh directory and serves one connection with
// the given behaviour.
class FakeSway {
 public:
  using Serve = std::function<void(int client)>;

  // The socket is bound and listening before the constructor returns, so a client can connect at
  // once; the connection waits in the backlog until the thread accepts it.
  explicit FakeSway(Serve serve) {
    char pattern[] = "/tmp/fake-sway-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/ipc.sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the field holds keeps the last zero of the cleared address as
    // terminator.
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    // The thread uses this object's members through this, so the object must stay in place until
    // the destructor has joined it.
    thread_ = std::thread([this, serve = std::move(serve)] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      // The request: a header with an empty payload.
      char head[14];
      std::size_t got = 0;
      // A stream socket may deliver the 14 bytes in pieces, so a single read isn't enough.
      while (got < sizeof(head)) {
        const ssize_t n = read(client, head + got, sizeof(head) - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      // The type follows 6 bytes of magic and 4 of length, hence offset 10.
      std::memcpy(&requestType, head + 10, 4);
      serve(client);
      close(client);
    });
  }
  ~FakeSway() {
    // The thread may still be blocked in accept() if no client ever came. Shutting the listener
    // down wakes it, so that join() returns; the descriptor is closed only after that, as the
    // thread uses it until then.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  [[nodiscard]] const std::string& path() const { return path_; }
  // Filled in by the server thread before it serves, so it is set by the time a client has its
  // reply.
  std::uint32_t requestType = 0;

 private:
  std::string dir_;
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
};

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The client may already have hung up, as it should on a bad header. Without MSG_NOSIGNAL the
    // write would raise SIGPIPE and end the test program.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Waits until the client hangs up (or a bound passes), so that a stalling
// server never outlives the test's client.
void awaitHangUp(int fd) {
  // Five seconds is well above the 300 ms the clients wait, so the client gives up first.
  timeval bound{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
  char byte;
  while (read(fd, &byte, 1) > 0) {
  }
}

std::optional<std::string> askTree(const FakeSway& sway, std::size_t maxReply = 1 << 20) {
  return SwayIpc::ask(sway.path(), SwayIpc::Request::GetTree, 300ms, maxReply);
}

TEST(SwayIpcTest, SendsTheRequestAndReadsTheReply) {
  // The payload is 7 bytes long, and 4 is the type the GetTree request is sent with.
  FakeSway sway([](int client) { writeAll(client, SwayIpc::header(7, 4) + "{\"a\":1}"); });
  EXPECT_EQ(askTree(sway), "{\"a\":1}");
  EXPECT_EQ(sway.requestType, 4u);
}

TEST(SwayIpcTest, FailsOnEveryBrokenAnswer) {
  struct Case {
    const char* label;
    FakeSway::Serve serve;
  };
  // The broken servers mostly get one thing wrong. The wrong magic replaces the first 6 bytes and
  // keeps a correct length and type; the cut payload announces 100 bytes and sends 2.
  const Case cases[] = {
      {"hangs up", [](int) {}},
      {"wrong magic",
       [](int c) { writeAll(c, "i4-ipc" + SwayIpc::header(2, 4).substr(6) + "{}"); }},
      {"another type", [](int c) { writeAll(c, SwayIpc::header(2, 7) + "{}"); }},
      {"payload cut short", [](int c) { writeAll(c, SwayIpc::header(100, 4) + "{}"); }},
      {"header cut short", [](int c) { writeAll(c, "i3-ip"); }},
      {"larger than the bound",
       [](int c) {
         // Announces 2000000 bytes, past the 1048576 that askTree() allows, and sends none of
         // them.
         writeAll(c, SwayIpc::header(2000000, 4));
         awaitHangUp(c);
       }},
      {"stalls", [](int c) { awaitHangUp(c); }},
      {"stalls inside the payload",
       [](int c) {
         // Sends 4 of the 10 announced bytes and then keeps the connection open, so the time limit
         // has to cover the payload as well as the header.
         writeAll(c, SwayIpc::header(10, 4) + "{\"a\"");
         awaitHangUp(c);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new server for each case; its destructor joins the thread before the next one starts.
    FakeSway sway(c.serve);
    EXPECT_FALSE(askTree(sway));
  }
}

TEST(SwayIpcTest, RefusesPathsThatCannotBeTheSocket) {
  EXPECT_FALSE(SwayIpc::usablePath(""));
  EXPECT_FALSE(SwayIpc::usablePath("relative/sway.sock"));
  // On Linux a socket address holds 108 bytes of path, fewer than these 201.
  EXPECT_FALSE(SwayIpc::usablePath("/" + std::string(200, 'a')));
  // The explicit length of 8 keeps the zero byte in the string. As a C string the path would end
  // at /tmp/a and name another file.
  EXPECT_FALSE(SwayIpc::usablePath(std::string("/tmp/a\0b", 8)));
  EXPECT_TRUE(SwayIpc::usablePath("/run/user/1000/sway-ipc.1000.42.sock"));
  // The path is well formed, so this one fails at the connection.
  EXPECT_FALSE(SwayIpc::ask("/nonexistent/sway.sock", SwayIpc::Request::GetTree, 300ms, 100));
}

TEST(SwayIpcTest, SourceParsesTheTreeAndSaysWhenItCannot) {
  FakeSway good([](int client) {
    const std::string tree =
        R"({"nodes":[{"type":"con","shell":"xdg_shell","pid":12,"app_id":"org.example.A"}]})";
    writeAll(client, SwayIpc::header(static_cast<std::uint32_t>(tree.size()), 4) + tree);
  });
  auto windows = SwaySource(good.path(), 300ms).windows();
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);
  EXPECT_EQ((*windows)[0].appId, "org.example.A");

  FakeSway notJson([](int client) { writeAll(client, SwayIpc::header(3, 7) + "abc"); });
  // Accepting the connection and answering isn't enough to count as reachable; the answer has to
  // make sense too.
  EXPECT_FALSE(SwaySource(notJson.path(), 300ms).reachable());
}

// A socket that another user listens on could answer with any tree: the
// answer is not read, however well formed.
TEST(SwayIpcTest, ASocketOfAnotherUserIsNotAsked) {
  const std::string tree = R"({"nodes":[]})";
  ForeignSocket foreign(SwayIpc::header(static_cast<std::uint32_t>(tree.size()), 4) + tree, 14);
  if (!foreign.available()) GTEST_SKIP() << "only root can listen as another user";
  // The reply is well formed, short and within the limits, which leaves the socket's owner as the
  // reason for getting nothing.
  EXPECT_EQ(SwayIpc::ask(foreign.path(), SwayIpc::Request::GetTree, 1000ms, 1 << 20), std::nullopt);
}

}  // namespace
