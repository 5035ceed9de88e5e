#pragma once
// Runs a part of the helper that ends the process in a forked child, with its
// standard input and output on pipes that the test holds, so the test can
// talk to it while it runs and see how it ended.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

struct Child {
  pid_t pid = -1;
  int stdinWrite = -1;  // close it to end the child's input
  int stdoutRead = -1;

  // The next line without its LF; what is left when output ends first.
  std::string readLine() const {
    std::string line;
    char c;
    while (::read(stdoutRead, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // Everything the child writes until its output ends.
  std::string readAll() const {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(stdoutRead, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
    return text;
  }
  void closeInput() {
    if (stdinWrite >= 0) ::close(stdinWrite);
    stdinWrite = -1;
  }
  // The exit code, or -1 when the child did not exit normally.
  int wait() {
    closeInput();
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (stdoutRead >= 0) ::close(stdoutRead);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// `body` must end the process; should it return, the child exits with 99.
// With `outputClosed`, nobody reads the child's output from the start, as
// when the parent has let go of it.
inline Child startChild(const std::function<void()>& body, bool outputClosed = false) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  if (outputClosed) {
    ::close(out[0]);
    out[0] = -1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    if (out[0] >= 0) ::close(out[0]);
    ::close(out[1]);
    body();
    ::_exit(99);
  }
  ::close(in[0]);
  ::close(out[1]);
  return {pid, in[1], out[0]};
}
