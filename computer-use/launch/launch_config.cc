/*
 * Turns the JSON launch file into a LaunchConfig. Loading reads the whole file, unlinks it, and
 * only then parses the bytes, so even a configuration that is rejected is gone from disk. The
 * socket path and the token are mandatory and throw when they are missing or malformed. The parent
 * pid and the peer code hashes are optional: bad values there quietly become 0 or an empty list.
 */
#include "launch/launch_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/hex.h"
#include "common/json.h"
#include "launch/helper_error.h"
#include "platform/platform_error.h"

namespace {

std::string readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw PlatformError::fromErrno("cannot read the launch configuration " + path, errno);
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal that arrives before any data is no failure; the same read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno, and the exception has to report the read's
      // error.
      int err = errno;
      ::close(fd);
      throw PlatformError::fromErrno("cannot read the launch configuration " + path, err);
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Exactly 40 lower-case hexadecimal digits; a hash written with A to F is turned down.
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
  // The int32 limits passed here are what make the narrowing cast below lossless.
  auto pid = Json::integer(*value, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max());
  return pid ? static_cast<std::int32_t>(*pid) : 0;
}

std::vector<std::string> cdhashesOf(const Json::Value* value) {
  std::vector<std::string> hashes;
  if (value == nullptr || !value->IsArray()) return hashes;
  for (const auto& entry : value->GetArray()) {
    // One entry that is not a string voids the whole list, while a string of the wrong form is
    // merely dropped below: [hash, 5] gives nothing, [hash, "xyz"] gives [hash].
    if (!entry.IsString()) return {};
  }
  for (const auto& entry : value->GetArray()) {
    if (isCdhash(entry)) hashes.emplace_back(entry.GetString(), entry.GetStringLength());
  }
  return hashes;
}

}  // namespace

LaunchConfig LaunchConfig::load(const std::string& path) {
  std::string bytes = readWhole(path);
  // Gone before its contents are looked at: the token must not outlive this.
  ::unlink(path.c_str());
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
  // The length is checked after decoding, so the count is of token bytes, not of hexadecimal
  // digits.
  if (!token || token->size() != 32) throw HelperError::badConfig();

  LaunchConfig config;
  config.socketPath.assign(socket->GetString(), socket->GetStringLength());
  config.token = std::move(*token);
  config.parentPid = parentPidOf(Json::member(*document, "parentPid"));
  config.peerCdhashes = cdhashesOf(Json::member(*document, "peerCdhashes"));
  return config;
}
