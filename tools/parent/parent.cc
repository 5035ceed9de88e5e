/*
 * Starts the helper program and opens an authenticated connection to it over a Unix socket. Launch
 * ties the parts together: its constructor writes a configuration with a random token into a
 * private directory and spawns the helper with it, connect() retries until the socket accepts, and
 * greet() sends the token and waits for the answer. Failures there are left as text in error_ and
 * show as an invalid child or connection. PrivateDir, Child and Connection each own one resource,
 * a directory, a process or a descriptor, and release it when destroyed; moving one hands the
 * resource over.
 */
#include "parent.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Parent {
namespace {

using Clock = std::chrono::steady_clock;

// Writes two digits per byte, high half first, so 0x0f gives "0f" and the text is always twice as
// long as the input.
std::string hexOf(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

// Never negative, because poll takes a negative timeout as "wait forever".
int remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// Hashes the running executable with SHA-256, in chunks so that its size does not matter.
// /proc/self/exe leads to the running image even if its path has since been replaced.
std::string ownCdhash() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open /proc/self/exe");
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  unsigned char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    EVP_DigestUpdate(context, chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  // Keeps the first 20 of the 32 digest bytes, which makes 40 hex digits. Whatever this is
  // compared with must be cut to the same length.
  return hexOf(digest, 20);
}

// 32 random bytes give 64 hex digits. If the generator fails this throws, so no launch goes on
// with a predictable token.
std::string randomToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return hexOf(bytes, sizeof bytes);
}

std::string helperBesideSelf() {
  char path[4096];
  // readlink does not terminate the text, so the length it returns must be used to build the
  // string.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "quenlor-computer-use";
  std::string self(path, static_cast<std::size_t>(n));
  // Keeps the trailing slash: "/opt/x/bin/tool" gives "/opt/x/bin/", to which a name can be
  // appended directly.
  std::string dir = self.substr(0, self.rfind('/') + 1);
  std::string beside = dir + "quenlor-computer-use";
  // Installed, the tools live in bin/ and the helper in libexec/quenlor/.
  std::string installed = dir + "../libexec/quenlor/quenlor-computer-use";
  // A helper beside the tool wins over the installed one. If neither can be run, the path beside
  // the tool is returned, and that is the one a later start error names.
  if (::access(beside.c_str(), X_OK) != 0 && ::access(installed.c_str(), X_OK) == 0) {
    return installed;
  }
  return beside;
}

PrivateDir::PrivateDir() {
  const char* base = std::getenv("TMPDIR");
  std::string dir = base && *base ? base : "/tmp";
  // mkdtemp replaces the six X in place, so pattern holds the real path afterwards. The directory
  // is created for its owner alone, mode 0700.
  std::string pattern = dir + "/quenlor-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a private directory in " + dir + ": " +
                             std::strerror(errno) + "; set TMPDIR to a writable directory");
  }
  path_ = pattern;
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from string need not be empty; clearing it keeps the other object's destructor from
  // deleting the directory now owned here.
  other.path_.clear();
}

PrivateDir::~PrivateDir() {
  if (path_.empty()) return;
  // Tests change the directory's mode; give it back to the owner first.
  ::chmod(path_.c_str(), 0700);
  // Handles files, sockets and empty subdirectories; it does not descend further. unlink fails on
  // a directory, and rmdir is tried then.
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path_ + "/" + name;
      if (::unlink(child.c_str()) != 0) ::rmdir(child.c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path_.c_str());
}

// The mode 0600 applies only when the file is created. A short write counts as failure.
bool writeFile(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the condition so that the descriptor is released even when the write
  // failed.
  return ::close(fd) == 0 && ok;
}

// A list of pairs that each start with a string becomes a JSON object here, and dump() takes care
// of escaping paths and tokens.
std::string configText(const std::string& socketPath, const std::string& token,
                       std::int32_t parentPid, const std::vector<std::string>& cdhashes) {
  nlohmann::json config = {{"socket", socketPath},
                           {"token", token},
                           {"parentPid", parentPid},
                           {"peerCdhashes", cdhashes}};
  return config.dump();
}

// On failure the returned child is not valid and errno holds the reason. argv only borrows the
// characters of program and args, which outlive the spawn call; the null at its end is required.
Child Child::start(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& errorFile, bool outputToError) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Child child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (errorFile) {
    posix_spawn_file_actions_addopen(&actions, 2, errorFile->c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
  }
  // The actions run in the order they were added, so standard output is joined to standard error
  // after that has been redirected, and both end up in errorFile when one is given.
  if (outputToError) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  }
  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  if (failed == 0) child.pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn reports its error as its result; callers read errno.
  if (failed != 0) errno = failed;
  return child;
}

// The source gives up its pid, so only one object ever kills and reaps the process.
Child::Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The process held so far must be stopped before its pid is overwritten, or nothing would be
    // left to end or reap it.
    stop();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

Child::~Child() { stop(); }

// Waiting after the kill reaps the process, which would otherwise stay as a zombie. Once a status
// is recorded the pid has been reaped and may belong to another process, so it is not signalled.
void Child::stop() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait(milliseconds(5000));
  }
}

// Not a pure query: if the process has ended, this reaps it and records the status that later
// calls to wait() return.
bool Child::ended() { return wait(milliseconds(0)).has_value(); }

// Polls every 5 ms, since waitpid has no timeout of its own. The deadline is checked after
// waitpid, so even a timeout of 0 makes one attempt. The status is kept, because a process can be
// reaped only once.
std::optional<int> Child::wait(milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

void Child::kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

// Bytes already read but not yet returned as lines move along with the descriptor; without them
// the new owner would start in the middle of the stream.
Connection::Connection(Connection&& other) noexcept
    : fd_(other.fd_), pending_(std::move(other.pending_)), ended_(other.ended_) {
  other.fd_ = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    pending_ = std::move(other.pending_);
    ended_ = other.ended_;
    other.fd_ = -1;
  }
  return *this;
}

Connection::~Connection() { close(); }

// Setting fd_ to -1 makes a second call harmless, as when the destructor follows an explicit
// close.
void Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Connection Connection::connect(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed address supplies. On Linux
  // sun_path has 108 bytes, so 107 characters fit.
  if (socketPath.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  return Connection(fd);
}

// The helper needs time to create its socket, so failed attempts are repeated every 5 ms. The wait
// ends early when the child has ended or when meanwhile returns true; both are asked only after a
// failed attempt.
Connection Connection::connectWhenReady(const std::string& socketPath, Child& child,
                                        milliseconds timeout, const Meanwhile& meanwhile) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Connection connection = connect(socketPath);
    if (connection.valid()) return connection;
    if (child.ended() || Clock::now() >= deadline) return {};
    if (meanwhile && meanwhile()) return {};
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// The socket may accept only part of the bytes, so the rest is sent in further rounds.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end this
// process.
bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Looks in pending_ before polling, since one read may bring several lines: after "a\nb\nc" two
// calls return "a" and "b", and "c" waits for its newline. A timeout keeps the partial line, so a
// caller may read in short slices, as greet() does.
std::optional<std::string> Connection::readLine(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Set at end of stream or on a read error, but not on a timeout; this is how greet() tells a
      // dead connection from a slow one.
      ended_ = true;
      return std::nullopt;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Bytes that arrive while waiting are kept in pending_ for readLine. A reset by the peer counts as
// closed, any other read error does not.
bool Connection::closedByPeer(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == ECONNRESET;
    if (n == 0) return true;
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

// The newline ends the message: the protocol is one JSON object per line.
std::string helloLine(const std::string& token) {
  return nlohmann::json({{"id", 0}, {"method", "hello"}, {"token", token}}).dump() + "\n";
}

// The configuration must be complete before the child starts, because the child is given its path.
// After a failure error_ says why, with errno read before another call can change it.
Launch::Launch(LaunchOptions options) : token_(randomToken()) {
  std::string config = dir_.path() + "/config.json";
  std::int32_t parent = options.parentPid != 0 ? options.parentPid : ::getpid();
  if (!writeFile(config, configText(socketPath(), token_, parent, options.cdhashes))) {
    error_ = "cannot write " + config + ": " + std::strerror(errno);
    return;
  }
  std::vector<std::string> args{"--config", config};
  if (options.log) {
    args.push_back("--log");
    args.push_back(*options.log);
  }
  child_ = Child::start(options.helper, args, std::nullopt, options.outputToError);
  if (!child_.valid()) {
    error_ = "cannot start the helper " + options.helper + ": " + std::strerror(errno);
  }
}

Connection Launch::connect(const Meanwhile& meanwhile) {
  gaveUp_ = false;
  // Records the answer in gaveUp_ on its way through, because connectWhenReady returns the same
  // invalid connection for a timeout and for giving up.
  const Meanwhile watched = [&]() { return gaveUp_ = meanwhile && meanwhile(); };
  Connection connection =
      Connection::connectWhenReady(socketPath(), child_, milliseconds(10000), watched);
  if (gaveUp_) {
    error_ = "the wait for the helper was given up";
    return {};
  }
  if (!connection.valid()) {
    // A timeout of 0 only looks: a status means the helper ended by itself, none means it still
    // runs but did not accept in time.
    std::optional<int> status = child_.wait(milliseconds(0));
    error_ = status ? "the helper ended with status " + std::to_string(*status)
                    : "cannot connect to " + socketPath();
  }
  return connection;
}

// Connecting and waiting for the answer each have their own 10 seconds, so the call may take about
// 20. Returning {} drops the local connection, whose destructor closes the socket.
Connection Launch::greet(const Meanwhile& meanwhile) {
  Connection connection = connect(meanwhile);
  if (!connection.valid()) return connection;
  if (!connection.send(helloLine(token_))) {
    error_ = "cannot send the hello";
    return {};
  }
  // The helper answers once it has checked its client: read in slices, so
  // that meanwhile is asked while it does.
  const auto deadline = Clock::now() + milliseconds(10000);
  std::optional<std::string> reply;
  while (!reply && !connection.ended() && Clock::now() < deadline) {
    if (meanwhile && meanwhile()) {
      gaveUp_ = true;
      error_ = "the wait for the helper was given up";
      return {};
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // With 3 s left a slice lasts 50 ms, with 20 ms left it lasts 20. The lower bound covers a
    // deadline that passes between the loop's check and this line.
    reply = connection.readLine(std::clamp(left, milliseconds(0), milliseconds(50)));
  }
  // With exceptions off, bad JSON gives a discarded value, and so does the empty text used when no
  // reply came. is_object() must be checked before value(), which throws on anything but an
  // object.
  auto parsed = nlohmann::json::parse(reply.value_or(""), nullptr, false);
  if (!reply || parsed.is_discarded() || !parsed.is_object() || parsed.value("ok", false) != true) {
    error_ = "the hello was refused: " + reply.value_or("(no reply)") +
             " (the helper admits only clients whose executable's hash its launch configuration "
             "lists)";
    return {};
  }
  return connection;
}

}  // namespace Parent
