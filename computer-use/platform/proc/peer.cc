/*
 * Identifies the process at the other end of a Unix socket and the executable it runs. peerPidfd()
 * pins the process, and pidfdPid() tells whether that pin still names a live pid; hashExecutable()
 * and runsFile() work from the bare pid, so their results hold for the peer only if the pidfd is
 * checked again afterwards. Failures come back as an empty value, 0 or false, not as exceptions.
 */
#include "platform/proc/peer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>

#include "common/hex.h"

#ifndef SO_PEERPIDFD
// Older headers lack the name even where the running kernel knows the option; a kernel that does
// not makes getsockopt fail, and peerPidfd() falls back.
#define SO_PEERPIDFD 77
#endif

namespace ProcPeer {
namespace {

std::string procPath(std::int32_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

int openPidfd(std::int32_t pid) {
  // A failed call gives -1, which UniqueFd holds as invalid.
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  int fd = fd_;
  // Clearing the field hands over ownership: the destructor of a moved-from object then closes
  // nothing.
  fd_ = -1;
  return fd;
}

std::int32_t peerPid(int socketFd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
  return credentials.pid;
}

UniqueFd peerPidfd(int socketFd, PidfdSource source) {
  std::int32_t pid = peerPid(socketFd);
  if (pid <= 0) return {};
  UniqueFd pidfd;
  if (source == PidfdSource::socketFirst) {
    int fd = -1;
    socklen_t length = sizeof fd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0 && fd >= 0) {
      pidfd = UniqueFd(fd);
    }
  }
  // Kernels without SO_PEERPIDFD: the pid may already name another process,
  // the best this can do is to pin whatever lives under it now.
  if (!pidfd.valid()) pidfd = UniqueFd(openPidfd(pid));
  if (!pidfd.valid()) return {};
  // A pidfd from the socket can name a peer that has exited since.
  if (pidfdPid(pidfd.get()) != pid) return {};
  return pidfd;
}

std::int32_t pidfdPid(int pidfd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
  std::string key;
  while (info >> key) {
    // A line such as "Pid: 1234" yields 1234; other lines are skipped whole. A descriptor that is
    // no pidfd has no such line and ends at 0.
    if (key == "Pid:") {
      long long pid = 0;
      if (info >> pid) return static_cast<std::int32_t>(pid);
      return 0;
    }
    std::string rest;
    std::getline(info, rest);
  }
  return 0;
}

std::optional<Executable> hashExecutable(std::int32_t pid) {
  // Opening through the exe link reaches the running file even if its path was since deleted or
  // replaced. fstat and the reads share this descriptor, so hash, device and inode describe one
  // file.
  UniqueFd file(::open(procPath(pid, "exe").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::nullopt;

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  auto chunk = std::make_unique<unsigned char[]>(65536);
  for (;;) {
    ssize_t n = ::read(file.get(), chunk.get(), 65536);
    // A signal interrupted the read before any data came; the digest is unaffected, so try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), chunk.get(), static_cast<std::size_t>(n)) != 1) {
      return std::nullopt;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length < 20) return std::nullopt;

  Executable executable;
  executable.cdhash = hex(std::string_view(reinterpret_cast<const char*>(digest), 20));
  executable.device = status.st_dev;
  executable.inode = status.st_ino;
  return executable;
}

bool runsFile(std::int32_t pid, dev_t device, ino_t inode) {
  struct stat status {};
  if (::stat(procPath(pid, "exe").c_str(), &status) != 0) return false;
  return status.st_dev == device && status.st_ino == inode;
}

std::string executableName(std::int32_t pid) {
  char path[4096];
  ssize_t n = ::readlink(procPath(pid, "exe").c_str(), path, sizeof path);
  // readlink adds no terminator and cuts silently, so a completely filled buffer counts as
  // truncated and gives no name.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return "";
  std::string text(path, static_cast<std::size_t>(n));
  std::size_t slash = text.rfind('/');
  // "/usr/bin/foo" becomes "foo"; for a deleted executable Linux appends " (deleted)" to the link
  // text, and that stays in the name.
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace ProcPeer
