#include "platform/dbus/address.h"

#include <dbus/dbus.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace DbusAddress {
namespace {

struct Entry {
  std::string path;      // a file system socket
  std::string abstract;  // or an abstract one
  std::string guid;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value as the address syntax escapes it: "%XX" for any byte, other bytes
// only from the set that needs no escape. None when malformed or when it
// holds a NUL byte (which would cut the value short inside libdbus).
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '%') {
      if (i + 2 >= value.size()) return std::nullopt;
      int high = hexDigit(value[i + 1]);
      int low = hexDigit(value[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      char byte = static_cast<char>(high * 16 + low);
      if (byte == '\0') return std::nullopt;
      out.push_back(byte);
      i += 2;
      continue;
    }
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 std::string_view("-_/.\\*").find(c) != std::string_view::npos;
    if (!plain) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::optional<Entry> parseEntry(std::string_view text) {
  constexpr std::string_view method = "unix:";
  if (text.substr(0, method.size()) != method) return std::nullopt;
  text.remove_prefix(method.size());
  Entry entry;
  bool hasPath = false;
  bool hasAbstract = false;
  bool hasGuid = false;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view pair = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty()) return std::nullopt;
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    std::string_view key = pair.substr(0, equals);
    auto value = unescape(pair.substr(equals + 1));
    if (!value || value->empty()) return std::nullopt;
    // Each key once; any key that could change the transport is refused.
    if (key == "path" && !hasPath) {
      hasPath = true;
      entry.path = std::move(*value);
    } else if (key == "abstract" && !hasAbstract) {
      hasAbstract = true;
      entry.abstract = std::move(*value);
    } else if (key == "guid" && !hasGuid) {
      hasGuid = true;
      entry.guid = std::move(*value);
    } else {
      return std::nullopt;
    }
  }
  if (hasPath == hasAbstract) return std::nullopt;
  return entry;
}

std::string escaped(const std::string& value) {
  char* text = dbus_address_escape_value(value.c_str());
  if (text == nullptr) return {};
  std::string out = text;
  dbus_free(text);
  return out;
}

// A socket address for the entry; false when it does not fit.
bool socketAddress(const Entry& entry, sockaddr_un& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& name = entry.path.empty() ? entry.abstract : entry.path;
  std::size_t offset = entry.path.empty() ? 1 : 0;  // abstract names start with a NUL
  if (name.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, name.data(), name.size());
  // Abstract names are exactly as long as given, as libdbus makes them.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() +
                                  (entry.path.empty() ? 0 : 1));
  return true;
}

}  // namespace

std::optional<std::string> localOnly(std::string_view address) {
  if (address.empty()) return std::nullopt;
  std::string out;
  while (true) {
    std::size_t semicolon = address.find(';');
    std::string_view text = address.substr(0, semicolon);
    // A trailing ";" is allowed by the syntax; an empty entry inside is not.
    if (!text.empty() || semicolon != std::string_view::npos) {
      auto entry = parseEntry(text);
      if (!entry) return std::nullopt;
      if (!out.empty()) out.push_back(';');
      out += entry->path.empty() ? "unix:abstract=" + escaped(entry->abstract)
                                 : "unix:path=" + escaped(entry->path);
      if (!entry->guid.empty()) out += ",guid=" + escaped(entry->guid);
    }
    if (semicolon == std::string_view::npos) break;
    address.remove_prefix(semicolon + 1);
    if (address.empty()) break;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<PeerCredentials> peerOf(int fd) {
  if (fd < 0) return std::nullopt;
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials || credentials.pid <= 0) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.pid, credentials.uid};
}

bool servedBy(const std::string& checkedAddress, pid_t pid) {
  if (pid <= 0 || checkedAddress.find(';') != std::string::npos) return false;
  auto entry = parseEntry(checkedAddress);
  if (!entry) return false;
  sockaddr_un address{};
  socklen_t length = 0;
  if (!socketAddress(*entry, address, length)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  // A full backlog gives EAGAIN at once rather than a wait.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    auto peer = peerOf(fd);
    ok = peer && peer->pid == pid && peer->uid == getuid();
  }
  close(fd);
  return ok;
}

}  // namespace DbusAddress
