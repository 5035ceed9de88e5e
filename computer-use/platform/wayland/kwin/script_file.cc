/*
 * Finds the script template, reads it within a size bound, puts the bus name and the run's token
 * in place of two markers, and keeps the filled text on disk for as long as one object lives. The
 * caller carries each result to the next step: locate gives a path, read its text, fill the
 * finished script, and KWinScriptCopy a file of it. Only KWinScriptCopy holds state, so whoever is
 * to read the file must do so before that object goes. Failures show as an empty string, nullopt
 * or an empty path().
 */
#include "platform/wayland/kwin/script_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace KWinScriptFile {
namespace {

constexpr std::string_view busPlace = "@QUENLOR_BUS_NAME@";
constexpr std::string_view tokenPlace = "@QUENLOR_RUN_TOKEN@";

// A name without a slash and one directly under the root both give an empty folder, which locate
// takes as not found.
std::string folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// None of these characters can end a JavaScript string or start an escape in it. A bus name such
// as :1.42 passes, while a quote, a backslash or an empty text does not.
bool plain(std::string_view text) {
  return !text.empty() && text.size() <= 255 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' ||
           c == '.' || c == '_' || c == '-';
  });
}

bool replaceAll(std::string& text, std::string_view place, std::string_view value) {
  bool found = false;
  // The search resumes after the inserted value, so a value holding the place itself could not
  // make this loop forever.
  for (auto at = text.find(place); at != std::string::npos; at = text.find(place, at)) {
    text.replace(at, place.size(), value);
    at += value.size();
    found = true;
  }
  return found;
}

bool isFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string locate(std::string_view programPath) {
  const std::string folder = folderOf(programPath);
  if (folder.empty()) return {};
  // For /usr/libexec/quenlor/helper the first candidate resolves to
  // /usr/share/quenlor/kwin/windows.js.
  for (const char* up :
       {"/../../share/quenlor/kwin/windows.js", "/../share/quenlor/kwin/windows.js"}) {
    const std::string candidate = folder + up;
    if (isFile(candidate)) return candidate;
  }
  return {};
}

std::optional<std::string> read(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO; the S_ISREG test then
  // turns it away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= maxTemplateBytes) {
    // The extra byte shows a file that grew after fstat: got reaches 65537 and the text is refused
    // instead of cut.
    std::string bytes(maxTemplateBytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got <= maxTemplateBytes) {
      bytes.resize(got);
      text = std::move(bytes);
    }
  }
  close(fd);
  return text;
}

std::optional<std::string> fill(std::string_view text, std::string_view busName,
                                std::string_view token) {
  if (!plain(busName) || !plain(token)) return std::nullopt;
  std::string filled(text);
  if (!replaceAll(filled, busPlace, busName) || !replaceAll(filled, tokenPlace, token)) {
    return std::nullopt;
  }
  return filled;
}

}  // namespace KWinScriptFile

KWinScriptCopy::KWinScriptCopy(const std::string& text) {
  std::string base = "/tmp";
  // The mode must give nothing to group or others: 0700 passes, 0750 leaves 0050 under the mask
  // and falls back to /tmp.
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 0077) == 0) {
      base = runtime;
    }
  }
  std::string pattern = base + "/quenlor-kwin-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;  // mkdtemp makes it 0700
  // Set before the file is opened, so the destructor removes the directory when a later step
  // fails.
  directory_ = pattern;
  const std::string file = directory_ + "/windows.js";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  if (written == text.size()) {
    file_ = file;
  } else {
    unlink(file.c_str());
  }
}

KWinScriptCopy::~KWinScriptCopy() {
  // rmdir removes only an empty directory, so the file has to go first.
  if (!file_.empty()) unlink(file_.c_str());
  if (!directory_.empty()) rmdir(directory_.c_str());
}
