// libFuzzer target: the accessibility adapter's readers of AT-SPI replies,
// fed any D-Bus body an app could send, and the bus address check.
//
// Input: one byte n, then n bytes of signature, then the body. A method
// return with that signature and body is put together and read back by
// libdbus (which refuses what the wire format would not carry); every reader
// then reads it. The whole input is also checked as a bus address.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/atspi/wire.h"
#include "platform/dbus/address.h"

namespace {

void pad(std::string& out, std::size_t to) {
  while (out.size() % to != 0) out.push_back('\0');
}

void putUint32(std::string& out, std::uint32_t value) {
  pad(out, 4);
  char bytes[4];
  std::memcpy(bytes, &value, 4);  // the header says little-endian: so is the host
  out.append(bytes, 4);
}

// A marshalled method return (little-endian) with the given body.
std::string message(std::string_view signature, std::string_view body) {
  std::string fields;
  // REPLY_SERIAL: u 1.
  pad(fields, 8);
  fields += std::string("\x05\x01u\0", 4);
  putUint32(fields, 1);
  // SIGNATURE: g signature.
  pad(fields, 8);
  fields += std::string("\x08\x01g\0", 4);
  fields.push_back(static_cast<char>(signature.size()));
  fields.append(signature);
  fields.push_back('\0');

  std::string out("l\x02\x00\x01", 4);
  putUint32(out, static_cast<std::uint32_t>(body.size()));
  putUint32(out, 2);  // serial
  putUint32(out, static_cast<std::uint32_t>(fields.size()));
  // The fields array's contents start 8-aligned, as they do at offset 16.
  out += fields;
  pad(out, 8);
  out.append(body);
  return out;
}

void readAll(DBusMessage* reply) {
  (void)AtspiWire::references(reply);
  (void)AtspiWire::references(reply, 2);
  (void)AtspiWire::uint32(reply);
  (void)AtspiWire::string(reply);
  (void)AtspiWire::states(reply);
  (void)AtspiWire::interfaceBits(reply);
  (void)AtspiWire::stringProperty(reply);
  (void)AtspiWire::doubleProperty(reply);
  (void)AtspiWire::int32Property(reply);
  (void)AtspiWire::extentsReply(reply);
  if (auto items = AtspiWire::items(reply)) {
    if (items->size() > AtspiWire::itemLimit) __builtin_trap();
  }
  if (auto refs = AtspiWire::references(reply)) {
    if (refs->size() > AtspiWire::childLimit) __builtin_trap();
  }
  if (auto text = AtspiWire::stringProperty(reply)) {
    // Cut to the limit, then repaired: a cut character becomes at most one
    // three-byte replacement.
    if (text->size() > AtspiWire::nameBytes + 3) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto local = DbusAddress::localOnly(input)) {
    // What is accepted is accepted again unchanged.
    if (DbusAddress::localOnly(*local) != local) __builtin_trap();
    if (local->rfind("unix:", 0) != 0) __builtin_trap();
  }
  if (input.empty()) return 0;
  std::size_t length = static_cast<unsigned char>(input[0]);
  if (length > input.size() - 1) return 0;
  std::string_view signature = input.substr(1, length);
  if (signature.find('\0') != std::string_view::npos) return 0;
  std::string bytes = message(signature, input.substr(1 + length));
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
  dbus_error_free(&error);
  if (reply == nullptr) return 0;
  readAll(reply);
  dbus_message_unref(reply);
  return 0;
}
