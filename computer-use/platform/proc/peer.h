#pragma once
// The process behind a connected Unix socket, as /proc and pidfds show it.
// A pidfd pins the process itself, so a pid reused by another process after
// the peer has gone can never pass for the peer.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ProcPeer {

// A descriptor that is closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// The peer's pid as the socket reports it (SO_PEERCRED); 0 when it does not.
[[nodiscard]] std::int32_t peerPid(int socketFd);

// How the pidfd of a peer is had: from the socket itself (SO_PEERPIDFD, kernel
// 6.5 and later), or opened from the SO_PEERCRED pid on older kernels.
enum class PidfdSource { socketFirst, pidOnly };

// A pidfd for the live process behind socketFd whose pid is the one the socket
// reports; invalid when there is none (the peer has exited, or the socket
// reports no pid).
[[nodiscard]] UniqueFd peerPidfd(int socketFd, PidfdSource source = PidfdSource::socketFirst);

// The pid of the process a pidfd names, -1 once it has exited, 0 when unknown.
[[nodiscard]] std::int32_t pidfdPid(int pidfd);

// The executable file a process runs, hashed from one descriptor opened
// through /proc/<pid>/exe.
struct Executable {
  std::string cdhash;  // first 20 bytes of its SHA-256, 40 lower-case hex digits
  dev_t device = 0;
  ino_t inode = 0;
};

// Nothing when the file cannot be opened or read.
[[nodiscard]] std::optional<Executable> hashExecutable(std::int32_t pid);

// Whether pid now runs the file with this device and inode.
[[nodiscard]] bool runsFile(std::int32_t pid, dev_t device, ino_t inode);

// The base name of the path of the executable pid runs; empty when unknown.
[[nodiscard]] std::string executableName(std::int32_t pid);

}  // namespace ProcPeer
