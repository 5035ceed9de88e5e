#include "platform/proc/program.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "platform/proc/process.h"

namespace Proc {
namespace {

// Closes a descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// At most `limit` bytes of a file below the process's /proc directory.
std::optional<std::string> readBelow(int dirFd, const char* name, std::size_t limit) {
  Fd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    ssize_t n = ::read(fd.get(), bytes.data() + filled, limit - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

std::optional<std::string> linkBelow(int dirFd, const char* name) {
  std::array<char, PATH_MAX> buffer{};
  ssize_t n = ::readlinkat(dirFd, name, buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Directories searched at most: a search path is the environment's, but
// bounded all the same.
constexpr std::size_t kMaxSearchDirs = 64;
// The program directories searched after the environment's own.
constexpr std::string_view kUsualPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games:/usr/local/games";

}  // namespace

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool interpreter(std::string_view fileName) {
  static constexpr std::array<std::string_view, 27> kNames{
      "sh",     "bash", "dash",        "zsh",  "ksh",   "mksh", "fish", "csh",    "tcsh",
      "python", "pypy", "perl",        "ruby", "tclsh", "wish", "lua",  "luajit", "node",
      "nodejs", "gjs",  "gjs-console", "php",  "guile", "java", "mono", "cli",    "rscript"};
  std::string name(fileName);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A version at the end: python3.11, perl5.36.0, guile-3.0, ksh93.
  while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) ||
                           name.back() == '.' || name.back() == '-')) {
    name.pop_back();
  }
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::vector<std::string> arguments(std::string_view cmdline, std::size_t limit) {
  std::vector<std::string> out;
  bool first = true;
  while (!cmdline.empty() && out.size() < limit) {
    std::size_t end = cmdline.find('\0');
    std::string_view item = cmdline.substr(0, end);
    cmdline = end == std::string_view::npos ? std::string_view() : cmdline.substr(end + 1);
    if (first) {
      first = false;
      continue;
    }
    if (!item.empty()) out.emplace_back(item);
  }
  return out;
}

std::optional<FileIdentity> fileIdentity(int dirFd, const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return std::nullopt;
  // O_PATH opens without reading: a FIFO does not block, a device is not
  // touched.
  Fd fd(::openat(dirFd, path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.ok()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  std::array<char, PATH_MAX> buffer{};
  ssize_t n = ::readlink(self.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return FileIdentity{std::string(buffer.data(), static_cast<std::size_t>(n)),
                      static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_nlink)};
}

std::vector<std::string> searchDirs(std::string_view searchPath) {
  // Each directory once: the usual ones are mostly on the search path too.
  std::vector<std::string> dirs;
  for (std::string_view list : {searchPath, kUsualPath}) {
    while (!list.empty() && dirs.size() < kMaxSearchDirs) {
      std::size_t colon = list.find(':');
      std::string_view dir = list.substr(0, colon);
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
      if (dir.empty() || dir.front() != '/') continue;
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.emplace_back(dir);
    }
  }
  return dirs;
}

std::optional<FileIdentity> locate(const std::string& name, std::string_view searchPath) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (name.front() != '/') return std::nullopt;  // relative to what?
    return fileIdentity(AT_FDCWD, name);
  }
  for (const std::string& dir : searchDirs(searchPath)) {
    std::string path = dir + "/" + name;
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) continue;
    if (auto found = fileIdentity(AT_FDCWD, path)) return found;
  }
  return std::nullopt;
}

ProgramFacts program(std::int32_t pid) {
  ProgramFacts facts;
  if (pid <= 0) return facts;
  const std::string dirPath = "/proc/" + std::to_string(pid);
  // Every read goes through this handle: once the process has ended, reads
  // through it fail, even if another process has the pid by then.
  Fd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return facts;

  std::optional<std::string> exePath = linkBelow(dir.get(), "exe");
  if (!exePath || exePath->front() != '/') return facts;
  // A binary replaced since it started (an upgrade) keeps its name.
  constexpr std::string_view kDeleted = " (deleted)";
  if (exePath->ends_with(kDeleted)) exePath->resize(exePath->size() - kDeleted.size());
  struct stat info {};
  FileIdentity exe{*exePath, 0, 0, 0};
  if (::fstatat(dir.get(), "exe", &info, 0) == 0) {
    exe.device = static_cast<std::uint64_t>(info.st_dev);
    exe.inode = static_cast<std::uint64_t>(info.st_ino);
    exe.links = static_cast<std::uint64_t>(info.st_nlink);
  }
  facts.files.push_back(std::move(exe));

  if (interpreter(baseName(*exePath))) {
    std::optional<std::string> cmdline = readBelow(dir.get(), "cmdline", kMaxCmdlineBytes);
    if (!cmdline) return ProgramFacts{};
    // Relative script paths are the process's, from its working directory.
    Fd cwd(::openat(dir.get(), "cwd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& argument : arguments(*cmdline, kMaxScriptArguments)) {
      if (argument.front() != '/' && !cwd.ok()) continue;
      if (auto file = fileIdentity(argument.front() == '/' ? AT_FDCWD : cwd.get(), argument)) {
        facts.files.push_back(std::move(*file));
      }
    }
  }

  // Still the same process, and not ended: its stat reads through the handle.
  std::optional<std::string> stat = readBelow(dir.get(), "stat", 512);
  if (!stat) return ProgramFacts{};
  std::optional<char> state = statState(*stat);
  if (state && (*state == 'Z' || *state == 'X')) return ProgramFacts{};
  facts.readable = true;
  return facts;
}

}  // namespace Proc
