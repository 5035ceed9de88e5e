#include "platform/proc/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/utf8.h"

namespace Proc {
namespace {

// Reads at most `limit` bytes of a small /proc file; absent when it cannot be
// opened (no such process, or not ours to read).
std::optional<std::string> readSmall(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    ssize_t n = ::read(fd, bytes.data() + filled, limit - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

std::string procPath(std::int32_t pid, const char* file) {
  return "/proc/" + std::to_string(pid) + "/" + file;
}

}  // namespace

std::optional<char> statState(std::string_view stat) {
  std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return std::nullopt;
  if (stat[close + 1] != ' ') return std::nullopt;
  return stat[close + 2];
}

bool alive(std::int32_t pid) {
  if (pid <= 0) return false;
  // The command name is at most 16 bytes, so the state lies well within 512.
  std::optional<std::string> stat = readSmall(procPath(pid, "stat"), 512);
  if (!stat) return false;
  std::optional<char> state = statState(*stat);
  // Z: zombie; X: dead. A stat line that cannot be parsed still names a process.
  return !state || (*state != 'Z' && *state != 'X');
}

std::optional<std::string> comm(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> bytes = readSmall(procPath(pid, "comm"), 64);
  if (!bytes) return std::nullopt;
  if (!bytes->empty() && bytes->back() == '\n') bytes->pop_back();
  if (bytes->empty()) return std::nullopt;
  return Utf8::repair(*bytes);
}

std::optional<uid_t> statusUid(std::string_view status) {
  constexpr std::string_view kKey = "\nUid:";
  std::size_t at = status.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = status.find_first_not_of(" \t", at + kKey.size());
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view digits = status.substr(start);
  uid_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data()) return std::nullopt;
  if (end != digits.data() + digits.size() && *end != '\t' && *end != ' ' && *end != '\n') {
    return std::nullopt;
  }
  return value;
}

std::optional<uid_t> uid(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  // The Uid line comes within the first kilobyte; a bound keeps the read small.
  std::optional<std::string> status = readSmall(procPath(pid, "status"), 4096);
  if (!status) return std::nullopt;
  return statusUid(*status);
}

}  // namespace Proc
