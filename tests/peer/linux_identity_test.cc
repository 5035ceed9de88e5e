// The Linux code identity against real processes: this test program itself,
// a python3 peer, a peer that changes its executable and peers that are gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/proc/requirement.h"
#include "platform/proc/code_identity.h"
#include "platform/proc/peer.h"

// POSIX leaves it to the program to declare this. It is passed on when python3 is started, so the
// peer gets the same environment as the test.
extern char** environ;

namespace {

// The two refusals checkValidity gives in these tests. The first means that the peer was examined
// and does not meet the rule; the second that the program hashed earlier is no longer there to be
// judged, because the process has ended or changed its executable before a first check.
constexpr std::int64_t requirementFailed = -67050;
constexpr std::int64_t noSuchCode = -67065;

// The first 20 bytes of the SHA-256 of the file at path, computed here on its
// own rather than through the adapter.
std::string fileHash(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  // Twenty bytes give 40 hex digits, high half first: 0xa7 gives 10 and then 7, so "a7". The
  // digits are lower case, which the rule parser insists on.
  for (int i = 0; i < 20; ++i) {
    text.push_back(digits[digest[i] >> 4]);
    text.push_back(digits[digest[i] & 15]);
  }
  return text;
}

std::string realPath(const std::string& path) {
  // With a null buffer realpath allocates the result itself, so it has to be freed here. A path
  // that cannot be resolved gives an empty string.
  char* resolved = ::realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : "";
  ::free(resolved);
  return result;
}

// Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string rule(const std::vector<std::string>& hashes) {
  std::string text;
  // Two hashes a and b give: cdhash H"a" or cdhash H"b". An empty list gives an empty text, which
  // does not compile as a rule.
  for (const auto& h : hashes) text += (text.empty() ? "" : " or ") + ("cdhash H\"" + h + "\"");
  return text;
}

// A listening socket in a private directory.
class Listening {
 public:
  Listening() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/identity-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    path_ = dir_ + "/s";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed first because std::string::copy adds no terminating zero. The path has 22 characters
    // and so leaves room for one.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, path_.size());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
  }
  // The socket's name is removed before the directory, since rmdir only removes an empty one.
  ~Listening() {
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  // Waits at most 10 s for a connection; -1 when none came.
  int accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
};

// python3 connecting to path; on receiving "e" it becomes /bin/sleep.
class PythonPeer {
 public:
  explicit PythonPeer(const std::string& path) {
    // The peer blocks in recv, so it stays alive and unchanged while a test examines it. execv
    // replaces the program but keeps the process id. Both branches end after 30 seconds by
    // themselves, should nobody stop them.
    const char* script =
        "import os, socket, sys, time\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "if s.recv(1) == b'e': os.execv('/bin/sleep', ['sleep', '30'])\n"
        "time.sleep(30)\n";
    // With -c, sys.argv[0] is "-c" itself, so the socket path arrives as sys.argv[1]. The list
    // must end with a null pointer.
    std::vector<const char*> argv{"python3", "-c", script, path.c_str(), nullptr};
    if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, const_cast<char**>(argv.data()),
                       environ) != 0) {
      pid_ = -1;
    }
  }
  ~PythonPeer() { stop(); }
  void stop() {
    // Makes a second call harmless, as when a test stops the peer and the destructor follows. It
    // also matters after a failed start: kill with -1 would signal every process this user may
    // signal. Setting pid_ to -1 after waitpid keeps a reused process id from being hit.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class LinuxIdentity : public ::testing::Test {
 protected:
  std::unique_ptr<CodeIdentity> identity = makeLinuxCodeIdentity();
};

// Both ends of the pair belong to this process, so the peer being identified is the test program
// and every expected fact can be worked out here.
TEST_F(LinuxIdentity, OwnProcessThroughASocketPair) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // Three bytes are queued before any identity call, so that the reads at the end can tell whether
  // one of those calls consumed them.
  ASSERT_EQ(::write(pair[1], "abc", 3), 3);

  auto code = identity->peerCode(pair[0]);
  ASSERT_NE(code, nullptr);
  PeerFacts facts = identity->facts(*code, pair[0]);
  std::string self = realPath("/proc/self/exe");
  EXPECT_EQ(facts.pid, ::getpid());
  EXPECT_EQ(facts.cdhash, fileHash(self));
  EXPECT_EQ(facts.identifier, baseName(self));
  EXPECT_EQ(facts.team, "");

  // The matching hash comes second, so the check has to go on past the first alternative. The team
  // form compiles too, but the peer has no team and fails it with the same status as a wrong hash.
  auto mine = identity->compile(rule({"1111111111111111111111111111111111111111", facts.cdhash}));
  auto others = identity->compile(rule({"1111111111111111111111111111111111111111"}));
  auto team = identity->compile(
      "anchor apple generic and identifier \"com.quenlor.app\" and certificate "
      "leaf[subject.OU] = \"ABCDE12345\"");
  ASSERT_TRUE(mine && others && team);
  EXPECT_EQ(identity->checkValidity(*code, *mine), 0);
  EXPECT_EQ(identity->checkValidity(*code, *others), requirementFailed);
  EXPECT_EQ(identity->checkValidity(*code, *team), requirementFailed);

  // Nothing was read from the socket or written to it.
  char bytes[4] = {};
  // MSG_DONTWAIT makes recv return instead of blocking. The 3 bytes must still be there, and the
  // other direction must give -1 because nothing was sent.
  EXPECT_EQ(::recv(pair[0], bytes, sizeof bytes, MSG_DONTWAIT), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(::recv(pair[1], bytes, sizeof bytes, MSG_DONTWAIT), -1);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(LinuxIdentity, NoOwnTeam) { EXPECT_EQ(identity->ownTeamId(), std::nullopt); }

TEST(ProcPeer, BothWaysToAPidfdNameTheLivePeer) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // The process at the other end is this one, so a pidfd from either source must lead back to
  // getpid().
  for (auto source : {ProcPeer::PidfdSource::socketFirst, ProcPeer::PidfdSource::pidOnly}) {
    ProcPeer::UniqueFd pidfd = ProcPeer::peerPidfd(pair[0], source);
    ASSERT_TRUE(pidfd.valid());
    EXPECT_EQ(ProcPeer::pidfdPid(pidfd.get()), ::getpid());
  }
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(LinuxIdentity, AnotherProgramIsKnownByItsOwnFile) {
  Listening listening;
  PythonPeer python(listening.path());
  ASSERT_GT(python.pid(), 0);
  // Returns once python3 has connected, so from here on the peer is known to be running its
  // script.
  int fd = listening.accept();
  ASSERT_GE(fd, 0);

  auto code = identity->peerCode(fd);
  ASSERT_NE(code, nullptr);
  PeerFacts facts = identity->facts(*code, fd);
  // The expected file is taken from the running process, because the name python3 may be a link to
  // a file with another name.
  std::string executable = realPath("/proc/" + std::to_string(python.pid()) + "/exe");
  EXPECT_EQ(facts.pid, python.pid());
  EXPECT_EQ(facts.cdhash, fileHash(executable));
  EXPECT_EQ(facts.identifier, baseName(executable));
  EXPECT_NE(facts.cdhash, fileHash(realPath("/proc/self/exe")));

  auto itsHash = identity->compile(rule({facts.cdhash}));
  auto ourHash = identity->compile(rule({fileHash(realPath("/proc/self/exe"))}));
  EXPECT_EQ(identity->checkValidity(*code, *itsHash), 0);
  EXPECT_EQ(identity->checkValidity(*code, *ourHash), requirementFailed);

  // Once the peer has gone, what was hashed no longer vouches for anyone.
  python.stop();
  EXPECT_EQ(identity->checkValidity(*code, *itsHash), noSuchCode);
  ::close(fd);
}

TEST_F(LinuxIdentity, APeerThatRunsAnotherFileAfterHashingIsRefused) {
  Listening listening;
  PythonPeer python(listening.path());
  ASSERT_GT(python.pid(), 0);
  int fd = listening.accept();
  ASSERT_GE(fd, 0);
  auto code = identity->peerCode(fd);
  ASSERT_NE(code, nullptr);
  // Reads the facts but runs no validity check before the peer changes its program. That is why
  // the check below reports noSuchCode; a peer that has already passed once is reported
  // differently.
  auto itsHash = identity->compile(rule({identity->facts(*code, fd).cdhash}));

  ASSERT_EQ(::write(fd, "e", 1), 1);
  // The peer reacts to the byte in its own time, so the new name is polled for: 1000 rounds of 10
  // ms, about 10 seconds at most. The assertion after the loop tells a peer that never changed
  // from a wrong verdict.
  for (int i = 0; i < 1000 && ProcPeer::executableName(python.pid()) != "sleep"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(ProcPeer::executableName(python.pid()), "sleep");
  EXPECT_EQ(identity->checkValidity(*code, *itsHash), noSuchCode);
  ::close(fd);
}

TEST_F(LinuxIdentity, ALaterCheckLooksAtWhatThePeerRunsThen) {
  Listening listening;
  PythonPeer python(listening.path());
  ASSERT_GT(python.pid(), 0);
  int fd = listening.accept();
  ASSERT_GE(fd, 0);
  auto code = identity->peerCode(fd);
  ASSERT_NE(code, nullptr);
  std::string pythonHash = identity->facts(*code, fd).cdhash;
  auto itsHash = identity->compile(rule({pythonHash}));
  // This first success is what sets this test apart from the one before it. After it a change of
  // program is judged anew against the rule and gives requirementFailed, not noSuchCode.
  EXPECT_EQ(identity->checkValidity(*code, *itsHash), 0);
  EXPECT_EQ(identity->checkValidity(*code, *itsHash), 0) << "a second look at the same program";

  // The same process, behind the same pidfd, now runs another program.
  ASSERT_EQ(::write(fd, "e", 1), 1);
  for (int i = 0; i < 1000 && ProcPeer::executableName(python.pid()) != "sleep"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(ProcPeer::executableName(python.pid()), "sleep");
  EXPECT_EQ(identity->checkValidity(*code, *itsHash), requirementFailed);
  // The facts are read again through the same code object and now describe the new program, so
  // facts kept from an earlier call may be out of date.
  PeerFacts now = identity->facts(*code, fd);
  EXPECT_EQ(now.identifier, "sleep");
  EXPECT_EQ(now.cdhash, fileHash(realPath("/proc/" + std::to_string(python.pid()) + "/exe")));
  EXPECT_NE(now.cdhash, pythonHash);
  ::close(fd);
}

TEST_F(LinuxIdentity, APeerThatHasExitedHasNoCode) {
  Listening listening;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child makes its few calls and leaves through _exit. A normal return would run the
  // destructor of listening in the child and remove the socket that the parent still needs.
  if (child == 0) {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    listening.path().copy(address.sun_path, listening.path().size());
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::_exit(0);
  }
  int status = 0;
  // Waiting before accepting puts the end of the child first. The connection stays in the
  // listening queue, so it can still be accepted after the process has been reaped.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  int fd = listening.accept();
  ASSERT_GE(fd, 0);
  // The socket still names the process that connected, although it has gone. A process id alone
  // therefore does not prove a live peer, and neither way of getting a pidfd succeeds.
  EXPECT_EQ(ProcPeer::peerPid(fd), child);
  EXPECT_EQ(identity->peerCode(fd), nullptr);
  EXPECT_FALSE(ProcPeer::peerPidfd(fd, ProcPeer::PidfdSource::socketFirst).valid());
  EXPECT_FALSE(ProcPeer::peerPidfd(fd, ProcPeer::PidfdSource::pidOnly).valid());
  ::close(fd);
}

TEST(ProcPeer, NotASocketHasNoPeer) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(ProcPeer::peerPid(fd), 0);
  EXPECT_FALSE(ProcPeer::peerPidfd(fd).valid());
  ::close(fd);
}

TEST(Requirement, OnlyTheTwoFormsCompile) {
  const std::string h = "0123456789abcdef0123456789abcdef01234567";
  const std::string team =
      "anchor apple generic and identifier \"com.quenlor.app\" and certificate "
      "leaf[subject.OU] = \"";
  struct Case {
    std::string text;
    bool compiles;
    bool teamForm;
    // Compared only for texts that compile, so the 0 in the refused rows has no effect.
    std::size_t hashes;
  };
  // The whole text has to match, so a space before or after it, brackets, a trailing "or" or the
  // word "and" refuses it. A team must be non-empty, closed by a quote and free of quotes inside.
  // A hash needs exactly 40 lower-case digits: 39, 41 or capitals are refused. Repeated hashes are
  // kept, so h, h and another count as 3.
  const std::vector<Case> cases = {
      {team + "ABCDE12345\"", true, true, 0},
      {"cdhash H\"" + h + "\"", true, false, 1},
      {rule({h, h, "ffffffffffffffffffffffffffffffffffffffff"}), true, false, 3},
      {team + "\"", false, false, 0},
      {team + "AB\"C\"", false, false, 0},
      {team + "ABC", false, false, 0},
      {team + "ABC\" ", false, false, 0},
      {" cdhash H\"" + h + "\"", false, false, 0},
      {"cdhash H\"" + h + "\" ", false, false, 0},
      {"cdhash H\"" + h + "\" or ", false, false, 0},
      {"cdhash H\"" + h + "\" and cdhash H\"" + h + "\"", false, false, 0},
      {"(cdhash H\"" + h + "\")", false, false, 0},
      {"cdhash H\"" + h.substr(1) + "\"", false, false, 0},
      {"cdhash H\"" + h + "0\"", false, false, 0},
      {"cdhash H\"0123456789ABCDEF0123456789abcdef01234567\"", false, false, 0},
      {"cdhash H'" + h + "'", false, false, 0},
      {"identifier \"com.quenlor.app\"", false, false, 0},
      {"", false, false, 0},
  };
  for (const auto& c : cases) {
    auto parsed = parseRequirement(c.text);
    ASSERT_EQ(parsed.has_value(), c.compiles) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->teamForm, c.teamForm) << c.text;
    EXPECT_EQ(parsed->cdhashes.size(), c.hashes) << c.text;
  }
}

}  // namespace
