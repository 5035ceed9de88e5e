#pragma once
// The listening socket of the server: the private directory it lives in and
// the socket itself. Start-up steps on the main thread, before any thread of
// ours exists. Failures are thrown as HelperError.
//
// The directory is checked through a descriptor, and the socket is bound,
// replaced and removed through that same descriptor: swapping the directory
// for another one or for a symbolic link after the check cannot move the
// socket out of the directory that was checked.

#include <string>

namespace Listener {

// The socket path without its last component; "" when it has no slash.
[[nodiscard]] std::string directoryOf(const std::string& socketPath);

// The socket path's last component (trailing slashes ignored).
[[nodiscard]] std::string nameOf(const std::string& socketPath);

// Opens the socket's directory without following a symbolic link and returns
// the descriptor (O_PATH, close-on-exec) once it has been checked: a real
// directory owned by the real user with no permission bits for group or
// others. Throws HelperError::unsafeDirectory otherwise.
[[nodiscard]] int openDirectory(const std::string& socketPath);

// Replaces whatever is at the socket path's last component in directoryFd
// with a Unix stream socket of mode 0600, listening with a backlog of 4, and
// returns its descriptor. The socket is bound and listening under a
// temporary name in the same directory before it is renamed into place, so
// the path appears only once connections are accepted. Throws
// HelperError::socket ("path too long", "socket: 24", "bind: 13",
// "rename: 21", ...). The process's file-creation mask and working directory
// are left alone.
[[nodiscard]] int listenOn(int directoryFd, const std::string& socketPath);

// Removes the socket's file from directoryFd; the result is not examined.
// Any thread.
void removeSocket(int directoryFd, const std::string& socketPath) noexcept;

}  // namespace Listener
