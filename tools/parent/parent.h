#pragma once
// Playing the parent application's role towards quenlor-computer-use: a
// private directory, a launch configuration, the helper as a child process,
// and a line connection to its socket. Used by the developer client, the MCP
// server, the end-to-end tests and the benchmarks.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Parent {

using std::chrono::milliseconds;

// The code hash the helper sees for this process on Linux: the first 20 bytes
// of the SHA-256 of its executable, as 40 lower-case hex digits.
[[nodiscard]] std::string ownCdhash();
// 32 fresh random bytes as 64 lower-case hex digits.
[[nodiscard]] std::string randomToken();
// quenlor-computer-use in the directory of this program's executable.
[[nodiscard]] std::string helperBesideSelf();

// A directory of mode 0700 made with mkdtemp; removed with its files when
// dropped.
class PrivateDir {
 public:
  PrivateDir();
  PrivateDir(PrivateDir&& other) noexcept;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir();
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes text to path (mode 0600), replacing what was there. False on failure.
bool writeFile(const std::string& path, std::string_view text);

// The JSON text of a launch configuration.
[[nodiscard]] std::string configText(const std::string& socketPath, const std::string& token,
                                     std::int32_t parentPid,
                                     const std::vector<std::string>& cdhashes);

// A child process started with posix_spawn.
class Child {
 public:
  Child() = default;
  // Starts program with args (argv[0] is program), its standard error
  // appended to errorFile when one is given. With outputToError its standard
  // output joins its standard error and its standard input is /dev/null, so
  // that it never touches a parent's protocol channel. Invalid when that fails.
  static Child start(const std::string& program, const std::vector<std::string>& args,
                     const std::optional<std::string>& errorFile = std::nullopt,
                     bool outputToError = false);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills and reaps a child that is still running.
  ~Child();

  [[nodiscard]] bool valid() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // The exit status once the child has ended (128 + signal when killed by
  // one); nothing when it is still running after timeout.
  std::optional<int> wait(milliseconds timeout);
  // Whether the child has ended (and then reaps it).
  bool ended();
  void kill(int signal);

 private:
  void stop();

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A connected Unix stream socket carrying lines.
// Asked now and then while a launch waits for the helper, so that a parent
// can serve its own input meanwhile; true gives the wait up.
using Meanwhile = std::function<bool()>;

class Connection {
 public:
  Connection() = default;
  explicit Connection(int fd) : fd_(fd) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Connects once; invalid when that fails.
  static Connection connect(const std::string& socketPath);
  // Connects as soon as socketPath accepts, giving up when child ends,
  // timeout passes or meanwhile (asked between tries) says so.
  static Connection connectWhenReady(const std::string& socketPath, Child& child,
                                     milliseconds timeout, const Meanwhile& meanwhile = {});

  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }
  // Sends all bytes; false when the socket fails.
  bool send(std::string_view bytes);
  // The next line without its newline; nothing at the end of the stream, on
  // failure or after timeout.
  std::optional<std::string> readLine(milliseconds timeout);
  // Whether a read met the end of the stream or failed: no line will come.
  [[nodiscard]] bool ended() const { return ended_; }
  // Whether the other side closes the connection (after any unread lines)
  // within timeout.
  bool closedByPeer(milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
  std::string pending_;
  bool ended_ = false;
};

// One launch of the helper as the parent makes it.
struct LaunchOptions {
  std::string helper = helperBesideSelf();
  std::optional<std::string> log;
  std::int32_t parentPid = 0;  // 0: this process
  std::vector<std::string> cdhashes{ownCdhash()};
  // For a parent whose own standard output is a protocol channel.
  bool outputToError = false;
};

class Launch {
 public:
  // Makes the directory, writes the configuration and starts the helper.
  // Check started() and error().
  explicit Launch(LaunchOptions options = {});

  [[nodiscard]] bool started() const { return child_.valid(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] std::string socketPath() const { return dir_.path() + "/s"; }
  [[nodiscard]] std::string directory() const { return dir_.path(); }
  [[nodiscard]] Child& child() { return child_; }

  // Connects to the helper once it listens (10 s at most).
  Connection connect(const Meanwhile& meanwhile = {});
  // Connects and completes the hello; invalid (and error() set) on failure.
  // meanwhile is asked every 50 ms or so while the helper starts.
  Connection greet(const Meanwhile& meanwhile = {});
  // Whether the last connect() or greet() was given up by its meanwhile.
  [[nodiscard]] bool gaveUp() const { return gaveUp_; }

 private:
  PrivateDir dir_;
  std::string token_;
  Child child_;
  std::string error_;
  bool gaveUp_ = false;
};

// The hello line for token.
[[nodiscard]] std::string helloLine(const std::string& token);

}  // namespace Parent
