#include "server/listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launch/helper_error.h"

namespace Listener {
namespace {

// The longest path the address record holds on every platform we build for,
// not counting the terminating zero byte.
constexpr std::size_t maxPathBytes = 103;

HelperError socketError(const char* call, int err) {
  return HelperError::socket(std::string(call) + ": " + std::to_string(err));
}

}  // namespace

std::string directoryOf(const std::string& socketPath) {
  std::string path = socketPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  path.resize(slash);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void checkDirectory(const std::string& socketPath) {
  std::string directory = directoryOf(socketPath);
  struct stat entry {};
  if (::lstat(directory.c_str(), &entry) != 0) {
    throw HelperError::unsafeDirectory("missing " + directory);
  }
  bool isDirectory = S_ISDIR(entry.st_mode);
  bool ours = entry.st_uid == ::getuid();
  bool private_ = (entry.st_mode & 0077) == 0;
  if (!isDirectory || !ours || !private_) {
    throw HelperError::unsafeDirectory(directory + " is not a 0700 directory owned by this user");
  }
}

int listenOn(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw socketError("socket", errno);

  if (socketPath.size() > maxPathBytes) {
    ::close(fd);
    throw HelperError::socket("path too long");
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

  ::unlink(socketPath.c_str());
  mode_t previous = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int bindErr = errno;
  ::umask(previous);
  if (bound != 0) {
    ::close(fd);
    throw socketError("bind", bindErr);
  }
  ::chmod(socketPath.c_str(), 0600);
  if (::listen(fd, 4) != 0) {
    int err = errno;
    ::close(fd);
    throw socketError("listen", err);
  }
  return fd;
}

}  // namespace Listener
