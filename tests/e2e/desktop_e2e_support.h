#pragma once
// Processes for the desktop end-to-end tests: fixture app instances and runs
// of the developer client. Every process started here is stopped by its own
// object, also when a test fails midway.

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH) with its standard output on a pipe, in
// this process's environment with `extra` ("NAME=value") in place of any
// variable of the same name; returns the pid and the pipe's read end, or -1.
pid_t spawnWithPipe(const std::vector<std::string>& argv, int& readEnd,
                    const std::vector<std::string>& extra = {});
// Reads what is there within `seconds`; false at the end of the stream or
// when the time is up.
bool readSome(int fd, std::string& into, double seconds);
// Waits up to `seconds` for the child to exit; kills it after that. Its exit
// status, or -1.
int reap(pid_t pid, double seconds);

// One instance of the GTK fixture app, started on the test's desktop and
// ready (its windows up and registered on the accessibility bus) once the
// constructor returns. Check ok() before use.
class FixtureApp {
 public:
  struct Options {
    std::string appId = "org.example.Fixture";
    bool plain = false;
    bool seeThrough = false;              // with plain: a window without a background
    std::vector<std::string> flags = {};  // more of the fixture's options
    int windows = 0;                      // accessible windows to wait for; 0: as plain says
    std::string program = {};             // another path to start it by (a link); empty: its own
  };
  explicit FixtureApp(const Options& options);
  ~FixtureApp();
  FixtureApp(const FixtureApp&) = delete;
  FixtureApp& operator=(const FixtureApp&) = delete;

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  void signal(int number) const;

 private:
  pid_t pid_ = -1;
  std::string error_;
};

// A pid that named a process a moment ago and names none now.
[[nodiscard]] pid_t endedPid();

struct ClientRun {
  int status = -1;                  // exit status, or -1 when it did not exit normally
  std::string output;               // everything it wrote on standard output
  std::vector<std::string> lines;   // that output, line by line
  std::vector<double> lineSeconds;  // when each line arrived, since the start
};

// Runs quenlor-client with these arguments (after the client's own options)
// and collects its output; kills it when it runs longer than the bound.
[[nodiscard]] ClientRun runClient(const std::vector<std::string>& arguments,
                                  double boundSeconds = 120);

// The replies to `requests` requests: the last that many lines, parsed; an
// unparsable line becomes a JSON null so that the test fails on it.
[[nodiscard]] std::vector<nlohmann::json> replies(const ClientRun& run, std::size_t requests);

// A private temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
