#pragma once
// Finding the accessibility bus, and asking toolkits to expose their trees.
// Never starts a bus of its own: without a session bus or an accessibility
// bus address the answers are empty.

#include <string>

namespace AtspiBus {

// The session bus address: DBUS_SESSION_BUS_ADDRESS, else the user's bus
// socket in XDG_RUNTIME_DIR; empty when neither. Only unix: socket
// addresses are used; any other is logged once per use and left alone.
[[nodiscard]] std::string sessionAddress();

// The accessibility bus address: AT_SPI_BUS_ADDRESS, else what the session
// bus's accessibility service (org.a11y.Bus) reports within timeoutMs; empty
// when neither answers or the address is not a unix: socket one.
[[nodiscard]] std::string accessibilityAddress(int timeoutMs);

// Sets org.a11y.Status.IsEnabled to true on the session bus, which asks
// toolkits to expose their accessibility trees. Failures are ignored.
void enable(int timeoutMs);

}  // namespace AtspiBus
