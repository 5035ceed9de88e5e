// Sessions with the real helper: admission, the hello, framing over the real
// socket, and the exits of the accept thread.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <thread>

#include "service_fixture.h"

extern char** environ;

namespace ServiceE2e {
namespace {

std::string request(int id, const std::string& method) {
  return R"({"id":)" + std::to_string(id) + R"(,"method":")" + method + "\"}\n";
}

std::string unknownMethod(int id, const std::string& method) {
  return R"({"id":)" + std::to_string(id) + R"(,"ok":false,"error":"Unknown method )" + method +
         R"(.","code":"unknown-method"})";
}

TEST(ServiceSession, AGreetedSessionEndsTheProcessQuietly) {
  HelperRun run;
  run.start();
  Parent::Connection connection = run.greet();
  ASSERT_TRUE(connection.send(request(1, "nothing")));
  EXPECT_EQ(connection.readLine(10s), unknownMethod(1, "nothing"));
  connection.close();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_FALSE(exists(run.socketPath));
  std::string errors = run.errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_TRUE(errors.starts_with("quenlor-computer-use: peer accepted: ")) << errors;
}

TEST(ServiceSession, FramingOverTheRealSocket) {
  HelperRun run;
  run.start();
  Parent::Connection connection = run.greet();

  // Two requests in one write.
  ASSERT_TRUE(connection.send(request(1, "a") + request(2, "b")));
  EXPECT_EQ(connection.readLine(10s), unknownMethod(1, "a"));
  EXPECT_EQ(connection.readLine(10s), unknownMethod(2, "b"));

  // One request byte by byte.
  for (char byte : request(3, "c")) {
    ASSERT_TRUE(connection.send(std::string(1, byte)));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(connection.readLine(10s), unknownMethod(3, "c"));

  // A line of exactly 1 MiB followed by its newline.
  std::string head = R"({"id":4,"method":"big","pad":")";
  std::string line = head + std::string(1048576 - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(line.size(), 1048576u);
  ASSERT_TRUE(connection.send(line + "\n"));
  EXPECT_EQ(connection.readLine(10s), unknownMethod(4, "big"));

  // 1 MiB of "[" is ignored, not fatal.
  ASSERT_TRUE(connection.send(std::string(1048576, '[') + "\n" + request(5, "alive")));
  EXPECT_EQ(connection.readLine(10s), unknownMethod(5, "alive"));

  // 1 MiB and one byte without a newline end the session, and so the process.
  ASSERT_TRUE(connection.send(std::string(1048577, 'y')));
  EXPECT_TRUE(connection.closedByPeer(10s));
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_FALSE(exists(run.socketPath));
}

TEST(ServiceSession, AClientGoneBeforeItsReplyDoesNotKillTheHelper) {
  HelperRun run;
  run.start();
  Parent::Connection connection = run.greet();
  ASSERT_TRUE(connection.send(request(1, "a") + request(2, "b") + request(3, "c")));
  connection.close();
  // Killed by a broken pipe it would end with 128 + SIGPIPE.
  EXPECT_EQ(run.exitStatus(), 0);
}

TEST(ServiceSession, AWrongHelloIsRefusedAndTheNextClientServed) {
  HelperRun run;
  run.start();
  Parent::Connection wrong = run.connect();
  std::string otherToken = Parent::randomToken();
  ASSERT_TRUE(wrong.send(R"({"id":"w","method":"hello","token":")" + otherToken + "\"}\n"));
  EXPECT_EQ(wrong.readLine(10s),
            R"({"id":"w","ok":false,"error":"This helper answers Quenlor only."})");
  EXPECT_TRUE(wrong.closedByPeer(10s));

  // A client that leaves without a word changes nothing either.
  run.connect().close();

  Parent::Connection good = run.greet();
  good.close();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_NE(run.errors().find("first message was not the launch's hello; closing\n"),
            std::string::npos);
}

// python3 connecting to path and printing what it receives until the end.
pid_t pythonReader(const std::string& socketPath, const std::string& output) {
  const char* script =
      "import socket, sys\n"
      "s = socket.socket(socket.AF_UNIX)\n"
      "s.connect(sys.argv[1])\n"
      "data = b''\n"
      "while True:\n"
      "    chunk = s.recv(65536)\n"
      "    if not chunk: break\n"
      "    data += chunk\n"
      "open(sys.argv[2], 'wb').write(data)\n";
  std::vector<const char*> argv{"python3",          "-c",           script,
                                socketPath.c_str(), output.c_str(), nullptr};
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char**>(argv.data()), environ) !=
      0) {
    return -1;
  }
  return pid;
}

TEST(ServiceSession, AnUnlistedPeerIsRefusedAndAListedOneServed) {
  HelperRun run;
  run.start();
  ASSERT_TRUE(run.connect().valid());  // the socket listens; this client just leaves
  std::string output = run.dir() + "/python.out";
  pid_t python = pythonReader(run.socketPath, output);
  ASSERT_GT(python, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(python, &status, 0), python);
  EXPECT_EQ(readFile(output), std::string(refusal) + "\n");

  Parent::Connection good = run.greet();
  good.close();
  EXPECT_EQ(run.exitStatus(), 0);
  std::string errors = run.errors();
  std::string refused = "peer refused: refused pid=" + std::to_string(python) + " identifier=";
  EXPECT_NE(errors.find(refused), std::string::npos) << errors;
  EXPECT_NE(errors.find(" team=- cdhash="), std::string::npos) << errors;
  EXPECT_NE(errors.find(" (-67050)\n"), std::string::npos) << errors;
}

TEST(ServiceSession, WithoutAHashListEveryPeerIsRefused) {
  HelperRun run;
  run.start(run.config(::getpid(), {}));
  Parent::Connection connection = run.connect();
  EXPECT_EQ(connection.readLine(10s), refusal);
  EXPECT_TRUE(connection.closedByPeer(10s));
  EXPECT_EQ(run.exitStatus(0ms), -1) << "the helper must keep listening";
  EXPECT_NE(run.errors().find("peer refused: no peer rule in this launch; refused pid=" +
                              std::to_string(::getpid()) + " identifier=" + ownName() +
                              " team=- cdhash=" + ownHash() + "\n"),
            std::string::npos)
      << run.errors();
}

TEST(ServiceSession, AFailingAcceptExitsWith4) {
  HelperRun run;
  run.start();
  for (int i = 0; i < 1000 && !exists(run.socketPath); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(exists(run.socketPath));
  // No descriptor can be had any more: the next accept fails with EMFILE.
  // (One already waiting in accept has its descriptor; its peer cannot be
  // identified then, so it is refused, and the accept after it fails.)
  rlimit none{0, 0};
  rlimit previous{};
  ASSERT_EQ(::prlimit(run.child.pid(), RLIMIT_NOFILE, &none, &previous), 0);
  Parent::Connection connection = Parent::Connection::connect(run.socketPath);
  if (connection.valid()) {
    std::optional<std::string> line = connection.readLine(10s);
    if (line) {
      EXPECT_EQ(*line, refusal);
    }
  }
  EXPECT_EQ(run.exitStatus(), 4) << run.errors();
  EXPECT_FALSE(exists(run.socketPath));
}

TEST(ServiceSession, APeerThatBecomesAnotherProgramBeforeItsHelloIsRefused) {
  HelperRun run;
  std::string log = run.dir() + "/helper.log";
  run.start(run.config(::getpid(), {ownHash()}), {"--config", run.configPath(), "--log", log});

  // Everything the child needs is made before the fork.
  std::string hello = Parent::helloLine(run.token);
  if (hello.ends_with('\n')) hello.pop_back();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  run.socketPath.copy(address.sun_path, run.socketPath.size());
  const char* script = "printf '%s\\n' \"$1\" >&3; head -n 1 <&3";
  int go[2];
  int output[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);

  // The child is this test program, so it is admitted; once it is, it becomes
  // the shell, which sends the right hello on the same connection.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = -1;
    for (int i = 0; i < 1000; ++i) {
      fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
      ::close(fd);
      fd = -1;
      ::usleep(10000);
    }
    char byte;
    if (fd < 0 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
    ::dup2(fd, 3);
    ::dup2(output[1], 1);
    ::execl("/bin/sh", "sh", "-c", script, "sh", hello.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(go[0]);
  ::close(output[1]);
  std::string accepted = "quenlor-computer-use: peer accepted: pid=" + std::to_string(child) + " ";
  for (int i = 0; i < 1000 && readFile(log).find(accepted) == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(readFile(log).find(accepted), std::string::npos) << readFile(log);
  EXPECT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);

  std::string reply;
  char chunk[512];
  ssize_t n;
  while ((n = ::read(output[0], chunk, sizeof chunk)) > 0)
    reply.append(chunk, static_cast<std::size_t>(n));
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(reply, std::string(R"({"id":0)") +
                       R"(,"ok":false,"error":"This helper answers Quenlor only."})"
                       "\n");
  std::string text = readFile(log);
  EXPECT_NE(text.find("quenlor-computer-use: peer refused at hello: refused pid=" +
                      std::to_string(child) + " identifier=dash"),
            std::string::npos)
      << text;

  // Nobody was served, so the helper still listens for its parent.
  run.greet().close();
  EXPECT_EQ(run.exitStatus(), 0) << run.errors();
}

}  // namespace
}  // namespace ServiceE2e
