// quenlor-mcp: a Model Context Protocol server over standard input and
// output that plays the parent's part for quenlor-computer-use, so that any
// MCP client gets its read-only view of the desktop. Standard output carries
// only protocol messages; everything else goes to standard error.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "desktop_env.h"
#include "helper_process.h"
#include "line_reader.h"
#include "session.h"

namespace {

constexpr const char* usage = "usage: quenlor-mcp [--helper PATH]\n";

// Messages larger than this are refused unread; a tool call is a few hundred
// bytes.
constexpr std::size_t maxMessage = 4 * 1024 * 1024;

std::string selfPath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The desktop session for the helper: what the environment names, else
// this user's own session where it can be found; the variables found are set
// here so that every helper started later inherits them.
Mcp::Desktop desktopSession() {
  Mcp::DesktopPlaces places;
  places.uid = ::getuid();
  Mcp::Desktop desktop = Mcp::findDesktop(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      places);
  for (const auto& [name, value] : desktop.found) ::setenv(name.c_str(), value.c_str(), 1);
  for (const std::string& note : desktop.notes) std::cerr << "quenlor-mcp: " << note << std::endl;
  if (!desktop.problem.empty()) std::cerr << "quenlor-mcp: " << desktop.problem << std::endl;
  return desktop;
}

int serve(const std::string& helper) {
  Mcp::Desktop desktop = desktopSession();
  Mcp::HelperProcess process(helper);
  std::string problem;
  if (!process.ensure(problem)) {
    std::cerr << "quenlor-mcp: " << problem << " (the next tool call tries again)" << std::endl;
  }
  Mcp::Session session(process);
  session.setDesktop(std::move(desktop));
  Mcp::LineReader input(STDIN_FILENO, maxMessage);
  // While a call waits, read ahead: what needs no helper (a ping, a
  // cancellation) is answered at once, the rest waits its turn. The end of
  // the input abandons nothing: what was asked before it is still answered
  // (a client may close its side and go on reading), then the server ends.
  bool outputGone = false;
  auto send = [&](const std::string& answer) {
    if (!outputGone && !writeAll(STDOUT_FILENO, answer + "\n")) {
      std::cerr << "quenlor-mcp: standard output is gone" << std::endl;
      outputGone = true;
    }
  };
  auto interrupted = [&]() {
    input.pump(std::chrono::milliseconds(0));
    for (std::size_t i = 0; i < input.queuedCount();) {
      Mcp::LineReader::Line& line = input.queued(i);
      if (line.seen) {
        ++i;
        continue;
      }
      if (line.tooLong) {
        send(Mcp::Rpc::error(nullptr, Mcp::Rpc::parseError, "Parse error: message too long"));
        input.drop(i);
        continue;
      }
      Mcp::Session::Aside aside = session.handleAside(line.text);
      if (!aside.handled) {
        line.seen = true;
        ++i;
        continue;
      }
      if (aside.answer) send(*aside.answer);
      input.drop(i);
    }
    return outputGone;
  };
  while (std::optional<Mcp::LineReader::Line> line = input.next()) {
    std::optional<std::string> answer;
    if (line->tooLong) {
      answer = Mcp::Rpc::error(nullptr, Mcp::Rpc::parseError, "Parse error: message too long");
    } else {
      answer = session.handle(line->text, interrupted);
    }
    if (answer) send(*answer);
    if (outputGone) break;
  }
  process.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that has gone away must not end this process before it has
  // ended its helper.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string helper;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--helper" && i + 1 < args.size()) {
      helper = args[++i];
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::cout << usage << std::flush;
      _exit(0);
    } else {
      std::cerr << usage;
      _exit(64);
    }
  }
  if (helper.empty()) helper = Mcp::findHelper(selfPath());
  int status = serve(helper);
  std::cout.flush();
  _exit(status);
}
