#include "platform/atspi/bus_address.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/atspi/wire.h"
#include "platform/dbus/address.h"
#include "platform/dbus/link.h"
#include "common/log.h"

namespace AtspiBus {
namespace {

constexpr const char* busName = "org.a11y.Bus";
constexpr const char* busPath = "/org/a11y/bus";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The address when it names local sockets only; otherwise none, with one
// line in the log that says where it came from (the address itself is not
// repeated: it is outside text).
std::string localOrNothing(const std::string& address, const char* source) {
  if (address.empty()) return "";
  if (auto local = DbusAddress::localOnly(address)) return *local;
  log(std::string(source) + " is not a unix: socket address; it is not used");
  return "";
}

std::unique_ptr<DbusLink> sessionLink(int timeoutMs) {
  std::string address = sessionAddress();
  if (address.empty()) return nullptr;
  return DbusLink::open(address, true, timeoutMs);
}

}  // namespace

std::string sessionAddress() {
  std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
  // Other transports would start a bus ("autolaunch:"), run a program
  // ("unixexec:") or leave the machine ("tcp:").
  if (!address.empty()) return localOrNothing(address, "DBUS_SESSION_BUS_ADDRESS");
  std::string runtime = environment("XDG_RUNTIME_DIR");
  if (runtime.empty()) return "";
  std::string socket = runtime + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
  char* escaped = dbus_address_escape_value(socket.c_str());
  if (escaped == nullptr) return "";
  address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

std::string accessibilityAddress(int timeoutMs) {
  std::string address = environment("AT_SPI_BUS_ADDRESS");
  if (!address.empty()) return localOrNothing(address, "AT_SPI_BUS_ADDRESS");
  auto session = sessionLink(timeoutMs);
  if (!session) return "";
  auto answer = session->call(dbusMethodCall(busName, busPath, busName, "GetAddress"), timeoutMs);
  if (answer.outcome != DbusLink::Outcome::Reply) return "";
  return localOrNothing(AtspiWire::string(answer.message.get()).value_or(""),
                        "The accessibility bus address from org.a11y.Bus");
}

void enable(int timeoutMs) {
  auto session = sessionLink(timeoutMs);
  if (!session) return;
  DbusMessagePtr message =
      dbusMethodCall(busName, busPath, "org.freedesktop.DBus.Properties", "Set");
  if (!message) return;
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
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
    dbus_message_iter_abandon_container(&iter, &variant);
    return;
  }
  if (!dbus_message_iter_close_container(&iter, &variant)) return;
  (void)session->call(std::move(message), timeoutMs);
}

}  // namespace AtspiBus
