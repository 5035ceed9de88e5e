#pragma once
// The listening socket of the server: the private directory it lives in and
// the socket itself. Start-up steps on the main thread, before any thread of
// ours exists. Failures are thrown as HelperError.

#include <string>

namespace Listener {

// The socket path without its last component; "" when it has no slash.
[[nodiscard]] std::string directoryOf(const std::string& socketPath);

// Throws HelperError::unsafeDirectory unless the socket's directory is a real
// directory (not a symbolic link) owned by the real user with no permission
// bits for group or others.
void checkDirectory(const std::string& socketPath);

// Replaces whatever is at socketPath with a Unix stream socket of mode 0600,
// listening with a backlog of 4, and returns its descriptor. Throws
// HelperError::socket ("path too long", "socket: 24", "bind: 13", ...).
//
// The file-creation mask is process-wide: this must run while no other thread
// of ours can create files.
[[nodiscard]] int listenOn(const std::string& socketPath);

}  // namespace Listener
