/*
 * Asks sway for its window tree by running swaymsg in a shell, searches that tree for a process's
 * view, and runs an X client as a child process. Waiting for a view fetches and searches a new
 * tree on each try, so a failed fetch just counts as not there yet. The client's constructor
 * blocks on a pipe until the child prints its first line, and the destructor ends and reaps that
 * child.
 */
#include "wayland_e2e_support.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

std::optional<std::string> commandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

nlohmann::json swayTree() {
  auto out = commandOutput("swaymsg -r -t get_tree");
  if (!out) return nullptr;
  // With exceptions off, malformed text gives a discarded value rather than null; swayView turns
  // it away because it is not an object.
  return nlohmann::json::parse(*out, nullptr, false);
}

nlohmann::json swayView(const nlohmann::json& node, pid_t pid) {
  if (!node.is_object()) return nullptr;
  if (node.contains("shell") && node.value("pid", -1) == pid) return node;
  for (const char* key : {"nodes", "floating_nodes"}) {
    if (!node.contains(key)) continue;
    for (const auto& child : node[key]) {
      auto found = swayView(child, pid);
      if (!found.is_null()) return found;
    }
  }
  return nullptr;
}

bool awaitSwayView(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!swayView(swayTree(), pid).is_null()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

XClient::XClient(const std::string& instance, const std::string& className,
                 const std::string& title, bool overrideRedirect) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    // The window claims the client's own pid, as most X clients do; sway
    // reports what the window claims.
    execl("/bin/sh", "sh", "-c", "exec \"$0\" $4 \"$1\" \"$2\" \"$3\" - \"$$\"",
          QUENLOR_FIXTURE_X11_CLIENT, instance.c_str(), className.c_str(), title.c_str(),
          overrideRedirect ? "--override-redirect" : "", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While this copy of the write end stays open, read cannot report end of file, so a child that
  // dies early would cost the full poll timeout.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "fork failed";
    return;
  }
  std::string said;
  pollfd p{fds[0], POLLIN, 0};
  // The 20 seconds apply to each wait for more output, not to the whole line.
  while (said.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (said.rfind("ready", 0) != 0) error_ = "the X client did not get ready: \"" + said + "\"";
}

XClient::~XClient() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}
