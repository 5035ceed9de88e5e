#include "server/listener.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/helper_error.h"

namespace Listener {
namespace {

// The longest path the address record holds on every platform we build for,
// not counting the terminating zero byte.
constexpr std::size_t maxPathBytes = 103;

HelperError socketError(const char* call, int err) {
  return HelperError::socket(std::string(call) + ": " + std::to_string(err));
}

HelperError notPrivate(const std::string& directory) {
  return HelperError::unsafeDirectory(directory + " is not a 0700 directory owned by this user");
}

// bind() only takes a path, so the socket is bound by its name relative to
// the checked directory, from a thread whose working directory (and mask) is
// its own: the process's are never changed.
struct RelativeBind {
  int socketFd;
  int directoryFd;
  const char* name;
  int result;
  int err;
};

void* bindInDirectory(void* argument) {
  auto* job = static_cast<RelativeBind*>(argument);
  if (::unshare(CLONE_FS) != 0 || ::fchdir(job->directoryFd) != 0) {
    job->err = errno;
    return nullptr;
  }
  ::umask(0177);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, job->name, std::strlen(job->name));
  job->result = ::bind(job->socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  job->err = errno;
  return nullptr;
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

std::string nameOf(const std::string& socketPath) {
  std::string path = socketPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int openDirectory(const std::string& socketPath) {
  std::string directory = directoryOf(socketPath);
  int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Something is there, but it is a symbolic link or no directory at all.
    if (errno == ELOOP || errno == ENOTDIR) throw notPrivate(directory);
    throw HelperError::unsafeDirectory("missing " + directory);
  }
  struct stat entry {};
  bool examined = ::fstat(fd, &entry) == 0;
  bool isDirectory = examined && S_ISDIR(entry.st_mode);
  bool ours = examined && entry.st_uid == ::getuid();
  bool private_ = examined && (entry.st_mode & 0077) == 0;
  if (!isDirectory || !ours || !private_) {
    ::close(fd);
    throw notPrivate(directory);
  }
  return fd;
}

int listenOn(int directoryFd, const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw socketError("socket", errno);

  // The limit is the real path's, as the parent's connect() will use it.
  std::string name = nameOf(socketPath);
  if (socketPath.size() > maxPathBytes) {
    ::close(fd);
    throw HelperError::socket("path too long");
  }

  // Made under a name of its own and renamed into place once it listens:
  // the path never names a socket that refuses, so a parent may connect the
  // moment it appears. A name with our pid can only be left by an earlier
  // process that had the same pid.
  std::string temporary = ".listening-" + std::to_string(::getpid());
  if (temporary == name) temporary += "-";
  ::unlinkat(directoryFd, temporary.c_str(), 0);
  RelativeBind job{fd, directoryFd, temporary.c_str(), -1, 0};
  pthread_t thread;
  int started = pthread_create(&thread, nullptr, bindInDirectory, &job);
  if (started != 0) {
    job.err = started;
  } else {
    pthread_join(thread, nullptr);
  }
  if (job.result != 0) {
    ::close(fd);
    throw socketError("bind", job.err);
  }
  ::fchmodat(directoryFd, temporary.c_str(), 0600, 0);
  const char* failed = nullptr;
  if (::listen(fd, 4) != 0) {
    failed = "listen";
  } else if (::renameat(directoryFd, temporary.c_str(), directoryFd, name.c_str()) != 0) {
    failed = "rename";
  }
  if (failed != nullptr) {
    int err = errno;
    ::unlinkat(directoryFd, temporary.c_str(), 0);
    ::close(fd);
    throw socketError(failed, err);
  }
  return fd;
}

void removeSocket(int directoryFd, const std::string& socketPath) noexcept {
  try {
    ::unlinkat(directoryFd, nameOf(socketPath).c_str(), 0);
  } catch (...) {
    // Out of memory for the name: the file stays.
  }
}

}  // namespace Listener
