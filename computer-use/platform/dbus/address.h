#pragma once
// Which D-Bus addresses the adapter connects to, and to whom.
//
// Addresses come from outside (the environment, the session bus, every app on
// the accessibility bus). libdbus follows whatever an address names: a
// "unixexec:" address forks and runs a program as us, "tcp:" dials out,
// "autolaunch:" starts a bus. Only local sockets are ever used here, and an
// app's own socket only when the process at its other end is that app.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace DbusAddress {

// The address rewritten from its decoded values when every one of its
// entries (";"-separated) is "unix:" with exactly one "path=" or "abstract="
// (and at most a "guid="), and nothing else; none otherwise. The rewritten
// form is what libdbus gets, so it reads exactly what was checked.
[[nodiscard]] std::optional<std::string> localOnly(std::string_view address);

// Who is at the other end of a connected Unix socket.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};
[[nodiscard]] std::optional<PeerCredentials> peerOf(int fd);

// Whether the process at the other end of the socket the checked address
// names is pid under our own uid. Connects without blocking (a listener
// that never accepts cannot hold us) and hangs up at once.
[[nodiscard]] bool servedBy(const std::string& checkedAddress, pid_t pid);

}  // namespace DbusAddress
