#include "platform/xdg/desktop_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <unordered_map>

#include "common/utf8.h"
#include "platform/xdg/exec_line.h"

namespace DesktopEntries {
namespace {

constexpr std::string_view kSuffix = ".desktop";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A value: escapes other than the common ones are kept as written; empty is
// absent; long values are cut (a name longer than this names nothing useful).
std::optional<std::string> value(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size() && out.size() < kMaxValueBytes; ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      char next = raw[i + 1];
      char replaced = next == 's' ? ' ' : next == 't' ? '\t' : next == '\\' ? '\\' : '\0';
      if (replaced != '\0') {
        out.push_back(replaced);
        ++i;
        continue;
      }
    }
    out.push_back(raw[i]);
  }
  // Control characters never reach a reply.
  std::erase_if(out, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (out.empty()) return std::nullopt;
  return Utf8::repair(out);
}

// What a load made of one file. The next load reads and parses the file
// again only when something about it changed: another file at the name
// (device, inode), its size or times, or a tighter bound on its read.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileKey& other) const {
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size &&
           same(modified, other.modified) && same(changed, other.changed);
  }
};
struct FileRead {
  FileKey key;
  std::size_t limit = 0;  // the most it could read
  std::size_t bytes = 0;  // what it read
  std::optional<DesktopEntry> entry;
};

// The files of the last load, by path. Parsing every file for every request
// cost milliseconds on a desktop with a few hundred apps installed; each
// load replaces the whole set, so it holds no more than one load reads.
struct LastLoad {
  std::mutex mutex;
  std::unordered_map<std::string, FileRead> files;
};
LastLoad& lastLoad() {
  static auto* shared = new LastLoad();  // lives as long as the process
  return *shared;
}

// The file's entry when it is a regular file: at most `limit` (and
// kMaxFileBytes) of it read and parsed, or taken from `before` when that is
// the same file read as far. Opened without blocking so that a FIFO in the
// directory cannot stall the request.
std::optional<FileRead> readEntry(int dirFd, const std::string& name, std::string_view id,
                                  std::size_t limit, const FileRead* before) {
  const std::size_t readLimit = std::min(limit, kMaxFileBytes);
  auto keyOf = [](const struct stat& info) {
    return FileKey{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  };
  // One stat, without opening, for a file the last load read.
  if (before && (before->limit == readLimit ||
                 (before->bytes < before->limit && before->bytes <= readLimit))) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode) &&
        keyOf(info) == before->key) {
      return *before;
    }
  }
  int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  FileRead read;
  read.key = keyOf(info);
  read.limit = readLimit;
  std::string bytes(read.limit, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(filled);
  read.bytes = filled;
  read.entry = parse(id, bytes);
  return read;
}

// The desktop file names of one directory, in name order, at most
// kMaxFilesPerDir of them.
std::vector<std::string> fileNames(int dirFd) {
  int listFd = ::dup(dirFd);
  if (listFd < 0) return {};
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return {};
  }
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir)) {
    std::string_view name = item->d_name;
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
    if (name.front() == '.' || !Utf8::valid(name)) continue;
    names.emplace_back(name);
    if (names.size() >= kMaxFilesPerDir) break;
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> applicationDirs(const char* dataHome, const char* home,
                                         const char* dataDirs) {
  std::vector<std::string> bases;
  if (dataHome && dataHome[0] == '/') {
    bases.emplace_back(dataHome);
  } else if (home && home[0] == '/') {
    bases.push_back(std::string(home) + "/.local/share");
  }
  std::string_view list = dataDirs && dataDirs[0] ? dataDirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    std::size_t colon = list.find(':');
    std::string_view item = list.substr(0, colon);
    if (!item.empty() && item.front() == '/') bases.emplace_back(item);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  std::vector<std::string> dirs;
  for (std::string& base : bases) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string dir = base + "/applications";
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
    if (dirs.size() >= kMaxDirs) break;
  }
  return dirs;
}

std::optional<DesktopEntry> parse(std::string_view id, std::string_view text) {
  DesktopEntry entry;
  entry.id = std::string(id);
  bool inGroup = false;
  bool sawGroup = false;
  bool application = true;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Only the main group counts; actions and other groups repeat keys.
      if (sawGroup && inGroup) break;
      inGroup = line == "[Desktop Entry]";
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, equals));
    std::string_view raw = trim(line.substr(equals + 1));
    if (key == "Name") {
      entry.name = value(raw);
    } else if (key == "StartupWMClass") {
      entry.startupWmClass = value(raw);
    } else if (key == "Exec" || key == "TryExec") {
      std::optional<std::string> program;
      if (auto text = value(raw)) {
        program = key == "Exec" ? DesktopExec::program(*text) : text;
      }
      if (program && std::find(entry.programs.begin(), entry.programs.end(), *program) ==
                         entry.programs.end()) {
        entry.programs.push_back(std::move(*program));
      }
    } else if (key == "Hidden") {
      entry.hidden = raw == "true";
    } else if (key == "Type") {
      application = raw == "Application";
    }
  }
  if (!sawGroup || !application) return std::nullopt;
  return entry;
}

std::vector<const DesktopEntry*> matches(const std::vector<DesktopEntry>& entries,
                                         const std::optional<std::string>& applicationId,
                                         const std::optional<std::string>& instance,
                                         const std::optional<std::string>& className) {
  std::vector<const DesktopEntry*> found;
  auto add = [&found](const DesktopEntry& entry) {
    if (std::find(found.begin(), found.end(), &entry) == found.end()) found.push_back(&entry);
  };
  if (applicationId) {
    for (const DesktopEntry& entry : entries) {
      if (!entry.hidden && equalsIgnoringCase(entry.id, *applicationId)) add(entry);
    }
  }
  auto names = [&](std::string_view candidate) {
    return (className && equalsIgnoringCase(candidate, *className)) ||
           (instance && equalsIgnoringCase(candidate, *instance));
  };
  // An entry named after the app before one that only claims its class: any
  // entry, in any directory, may claim a class.
  for (const DesktopEntry& entry : entries) {
    if (!entry.hidden && names(entry.id)) add(entry);
  }
  for (const DesktopEntry& entry : entries) {
    if (!entry.hidden && entry.startupWmClass && names(*entry.startupWmClass)) add(entry);
  }
  return found;
}

const DesktopEntry* match(const std::vector<DesktopEntry>& entries,
                          const std::optional<std::string>& applicationId,
                          const std::optional<std::string>& instance,
                          const std::optional<std::string>& className) {
  std::vector<const DesktopEntry*> found = matches(entries, applicationId, instance, className);
  return found.empty() ? nullptr : found.front();
}

namespace {

// Every entry, or (not every) the first of each id.
std::vector<DesktopEntry> loadEntries(const std::vector<std::string>& dirs, bool every) {
  std::unordered_map<std::string, FileRead> before;
  {
    LastLoad& last = lastLoad();
    const std::lock_guard lock(last.mutex);
    before = std::move(last.files);
  }
  std::unordered_map<std::string, FileRead> now;
  std::vector<DesktopEntry> entries;
  std::set<std::string> seen;
  std::size_t bytesLeft = kMaxTotalBytes;
  std::size_t filesLeft = kMaxTotalFiles;
  for (const std::string& path : dirs) {
    int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) continue;
    for (const std::string& file : fileNames(dirFd)) {
      std::string id = file.substr(0, file.size() - kSuffix.size());
      if (!every && seen.count(id)) continue;
      if (filesLeft == 0 || bytesLeft == 0) break;
      --filesLeft;
      std::string filePath = path + "/" + file;
      auto remembered = before.find(filePath);
      std::optional<FileRead> read = readEntry(
          dirFd, file, id, bytesLeft, remembered == before.end() ? nullptr : &remembered->second);
      if (!read) continue;
      bytesLeft -= read->bytes;
      if (read->entry) {
        seen.insert(id);
        entries.push_back(*read->entry);
      }
      now.insert_or_assign(std::move(filePath), std::move(*read));
    }
    ::close(dirFd);
  }
  LastLoad& last = lastLoad();
  const std::lock_guard lock(last.mutex);
  last.files = std::move(now);
  return entries;
}

}  // namespace

std::vector<DesktopEntry> load(const std::vector<std::string>& dirs) {
  return loadEntries(dirs, false);
}

std::vector<DesktopEntry> loadEvery(const std::vector<std::string>& dirs) {
  return loadEntries(dirs, true);
}

std::vector<std::string> dirsFromEnvironment() {
  return applicationDirs(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                         std::getenv("XDG_DATA_DIRS"));
}

std::vector<DesktopEntry> loadFromEnvironment() { return load(dirsFromEnvironment()); }

}  // namespace DesktopEntries
