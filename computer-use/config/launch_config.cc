#include "config/launch_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "common/hex.h"
#include "common/json.h"
#include "config/helper_error.h"
#include "config/own_file.h"
#include "platform/platform_error.h"

namespace {

// A launch configuration is a few hundred bytes; nothing larger is read.
constexpr std::size_t maxBytes = 65536;

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Removes the file at path only while it is still the file that was opened:
// whatever was put in its place since then stays.
void removeOpened(const std::string& path, const struct stat& opened) {
  std::string directory = directoryOf(path);
  std::string name = path.substr(path.rfind('/') + 1);
  int dirFd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  struct stat now {};
  if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
    ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::close(dirFd);
}

// At most maxBytes + 1 bytes, so that a file that grew past the limit after
// it was examined is still caught.
std::string readBounded(int fd, const std::string& path) {
  std::string bytes(maxBytes + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw PlatformError::fromErrno("cannot read the launch configuration " + path, errno);
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  if (total > maxBytes) {
    throw PlatformError("the launch configuration " + path + " is larger than 64 KiB; refused");
  }
  bytes.resize(total);
  return bytes;
}

bool isCdhash(const Json::Value& entry) {
  if (entry.GetStringLength() != 40) return false;
  const char* s = entry.GetString();
  for (int i = 0; i < 40; ++i) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    bool letter = s[i] >= 'a' && s[i] <= 'f';
    if (!digit && !letter) return false;
  }
  return true;
}

std::int32_t parentPidOf(const Json::Value* value) {
  if (value == nullptr) return 0;
  if (value->IsBool()) return value->GetBool() ? 1 : 0;
  auto pid = Json::integer(*value, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max());
  return pid ? static_cast<std::int32_t>(*pid) : 0;
}

std::vector<std::string> cdhashesOf(const Json::Value* value) {
  std::vector<std::string> hashes;
  if (value == nullptr || !value->IsArray()) return hashes;
  for (const auto& entry : value->GetArray()) {
    if (!entry.IsString()) return {};
  }
  for (const auto& entry : value->GetArray()) {
    if (isCdhash(entry)) hashes.emplace_back(entry.GetString(), entry.GetStringLength());
  }
  return hashes;
}

}  // namespace

LaunchConfig LaunchConfig::load(const std::string& path) {
  OwnFile::Opened file = OwnFile::open(path, O_RDONLY, 0, "the launch configuration");
  std::string bytes;
  try {
    // Our own regular file, and so the one the parent wrote: it goes before
    // its contents are looked at, whatever they hold, so that the token never
    // outlives this. Anything else at the path was not ours to delete.
    removeOpened(path, file.status);
    if (static_cast<std::uintmax_t>(file.status.st_size) > maxBytes) {
      throw PlatformError("the launch configuration " + path + " is larger than 64 KiB; refused");
    }
    bytes = readBounded(file.fd, path);
  } catch (...) {
    ::close(file.fd);
    throw;
  }
  ::close(file.fd);
  return fromText(bytes);
}

LaunchConfig LaunchConfig::fromText(std::string_view bytes) {
  auto document = Json::parse(bytes);
  if (!document) throw PlatformError("the launch configuration is not JSON");
  if (!document->IsObject()) throw HelperError::badConfig();

  const Json::Value* socket = Json::member(*document, "socket");
  if (socket == nullptr || !socket->IsString()) throw HelperError::badConfig();
  const Json::Value* tokenText = Json::member(*document, "token");
  if (tokenText == nullptr || !tokenText->IsString()) throw HelperError::badConfig();
  auto token = hexString(std::string_view(tokenText->GetString(), tokenText->GetStringLength()));
  if (!token || token->size() != 32) throw HelperError::badConfig();

  LaunchConfig config;
  config.socketPath.assign(socket->GetString(), socket->GetStringLength());
  config.token = std::move(*token);
  config.parentPid = parentPidOf(Json::member(*document, "parentPid"));
  config.peerCdhashes = cdhashesOf(Json::member(*document, "peerCdhashes"));
  return config;
}
