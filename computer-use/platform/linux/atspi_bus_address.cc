/*
 * Finds the accessibility bus and asks the desktop to switch accessibility on. An address set in
 * the environment wins; otherwise the session bus is asked for it. Each request opens its own
 * session bus connection, which closes when the function returns. Failures are quiet: an empty
 * address, or an enable() that simply returns.
 */
#include "platform/linux/atspi_bus_address.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/linux/atspi_wire.h"
#include "platform/linux/dbus_link.h"

namespace AtspiBus {
namespace {

constexpr const char* busName = "org.a11y.Bus";
constexpr const char* busPath = "/org/a11y/bus";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Connecting sends Hello under the same timeoutMs that the caller's request then gets in full, so
// the two together may wait up to twice that long.
std::unique_ptr<DbusLink> sessionLink(int timeoutMs) {
  std::string address = sessionAddress();
  if (address.empty()) return nullptr;
  return DbusLink::open(address, true, timeoutMs);
}

}  // namespace

std::string sessionAddress() {
  std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
  if (!address.empty()) {
    // "autolaunch:" would start a new bus daemon for us; never do that.
    return address.find("autolaunch:") == std::string::npos ? address : "";
  }
  std::string runtime = environment("XDG_RUNTIME_DIR");
  if (runtime.empty()) return "";
  std::string socket = runtime + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
  // Address syntax reserves some characters, so "/tmp/a b/bus" has to become
  // "unix:path=/tmp/a%20b/bus". The escaped copy belongs to libdbus and is released with
  // dbus_free.
  char* escaped = dbus_address_escape_value(socket.c_str());
  if (escaped == nullptr) return "";
  address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

std::string accessibilityAddress(int timeoutMs) {
  std::string address = environment("AT_SPI_BUS_ADDRESS");
  if (!address.empty()) return address;
  auto session = sessionLink(timeoutMs);
  if (!session) return "";
  auto answer = session->call(dbusMethodCall(busName, busPath, busName, "GetAddress"), timeoutMs);
  if (answer.outcome != DbusLink::Outcome::Reply) return "";
  return AtspiWire::string(answer.message.get()).value_or("");
}

void enable(int timeoutMs) {
  auto session = sessionLink(timeoutMs);
  if (!session) return;
  DbusMessagePtr message =
      dbusMethodCall(busName, busPath, "org.freedesktop.DBus.Properties", "Set");
  if (!message) return;
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
  // libdbus reads a boolean argument as a 32-bit dbus_bool_t; a C++ bool would be too small.
  dbus_bool_t on = TRUE;
  DBusMessageIter iter;
  DBusMessageIter variant;
  dbus_message_iter_init_append(message.get(), &iter);
  if (!dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface) ||
      !dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &property) ||
      !dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "b", &variant)) {
    return;
  }
  if (!dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on)) {
    // An opened container must be closed or abandoned before its message is released.
    dbus_message_iter_abandon_container(&iter, &variant);
    return;
  }
  if (!dbus_message_iter_close_container(&iter, &variant)) return;
  (void)session->call(std::move(message), timeoutMs);
}

}  // namespace AtspiBus
