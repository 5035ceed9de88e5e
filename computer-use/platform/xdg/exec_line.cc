#include "platform/xdg/exec_line.h"

#include <algorithm>
#include <array>

#include "platform/proc/program.h"

namespace DesktopExec {
namespace {

// Programs that run the rest of their line as the command; their options
// come first.
constexpr std::array<std::string_view, 20> kWrappers{
    "pkexec", "sudo",     "gksu",        "gksudo",
    "kdesu",  "kdesudo",  "su-to-root",  "lxqt-sudo",
    "lxsudo", "beesu",    "nice",        "ionice",
    "nohup",  "setsid",   "dbus-launch", "dbus-run-session",
    "stdbuf", "torsocks", "firejail",    "exec"};
// Options of those wrappers that take the next word as their value.
constexpr std::array<std::string_view, 14> kValueOptions{
    "-u",      "--user", "-g", "--group", "-n",       "--adjustment", "-c",
    "--class", "-C",     "-D", "-p",      "--prompt", "-r",           "-U"};
// Launchers whose program runs in a sandbox of its own: no file here is it.
constexpr std::array<std::string_view, 3> kSandboxes{"flatpak", "snap", "bwrap"};
// Shells take the command as one word after -c.
constexpr std::array<std::string_view, 5> kShells{"sh", "bash", "dash", "zsh", "ksh"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool assignment(std::string_view word) {
  std::size_t equals = word.find('=');
  return equals != std::string_view::npos && equals > 0 && word.front() != '-' &&
         word.substr(0, equals).find('/') == std::string_view::npos;
}

std::optional<std::string> programOf(const std::vector<std::string>& words, int depth) {
  std::size_t i = 0;
  auto skipOptions = [&] {
    while (i < words.size() && words[i].size() > 1 && words[i].front() == '-') ++i;
  };
  while (i < words.size()) {
    const std::string& word = words[i];
    const std::string_view base = Proc::baseName(word);
    if (assignment(word)) {
      ++i;
    } else if (base == "env") {
      ++i;
      // env's own options; -u takes a name.
      while (i < words.size() && words[i].size() > 1 && words[i].front() == '-') {
        if (words[i] == "-u" || words[i] == "--unset") ++i;
        ++i;
      }
    } else if (among(kSandboxes, base)) {
      return std::nullopt;
    } else if (among(kShells, base) || base == "su-to-root" || base == "gksu") {
      // sh -c "command": the command is a line of its own.
      ++i;
      for (; i < words.size() && words[i].size() > 1 && words[i].front() == '-'; ++i) {
        if (words[i] == "-c" && i + 1 < words.size()) {
          if (depth >= 2) return std::nullopt;
          return programOf(DesktopExec::words(words[i + 1]), depth + 1);
        }
      }
      if (among(kShells, base)) return i < words.size() ? std::optional(words[i]) : std::nullopt;
    } else if (among(kWrappers, base)) {
      ++i;
      while (i < words.size() && words[i].size() > 1 && words[i].front() == '-') {
        if (among(kValueOptions, words[i])) ++i;
        ++i;
      }
    } else if (Proc::interpreter(base)) {
      // Its script is the program.
      ++i;
      skipOptions();
      return i < words.size() ? std::optional(words[i]) : std::nullopt;
    } else {
      return word;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> words(std::string_view exec) {
  std::vector<std::string> out;
  std::string current;
  bool inWord = false;
  bool quoted = false;
  auto finish = [&] {
    // A word that is a field code alone stands for files or URLs the
    // launcher adds: not part of the program.
    const bool fieldCode = current.size() == 2 && current[0] == '%';
    if (inWord && !fieldCode) out.push_back(current);
    current.clear();
    inWord = false;
  };
  for (std::size_t i = 0; i < exec.size() && out.size() < kMaxWords; ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        current.push_back(exec[++i]);
      } else {
        current.push_back(c);
      }
    } else if (c == ' ' || c == '\t') {
      finish();
    } else if (c == '"') {
      quoted = true;
      inWord = true;
    } else {
      current.push_back(c);
      inWord = true;
    }
  }
  if (out.size() < kMaxWords) finish();
  return out;
}

std::optional<std::string> program(std::string_view exec) { return programOf(words(exec), 0); }

}  // namespace DesktopExec
