/*
 * Builds the D-Bus requests the accessibility code sends to the registry, the bus daemon and the
 * apps, and turns the replies into plain values. Nothing is sent here: a builder hands back a
 * message, or null when its arguments cannot be put in, and the caller later passes the reply to
 * the matching reader. The readers compare the reply's whole signature before touching its
 * contents, so a null, error or oddly shaped reply gives nullopt. That check is what lets the
 * helpers step through fields without testing each type. No state is kept between calls.
 */
#include "platform/atspi/wire.h"

#include <cstring>
#include <string_view>

#include "common/utf8.h"
#include "platform/dbus/link.h"

namespace AtspiWire {
namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* nullPath = "/org/a11y/atspi/null";

DbusMessagePtr call(const AtspiRef& ref, const char* interface, const char* method) {
  return dbusMethodCall(ref.bus, ref.path, interface, method);
}

// A Properties.Get request for one property.
DbusMessagePtr property(const AtspiRef& ref, const char* interface, const char* name) {
  // Appending can fail when memory runs out; the message is then dropped, so a Get without its two
  // arguments never leaves here.
  DbusMessagePtr message = call(ref, propertiesInterface, "Get");
  if (message && !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface,
                                           DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return message;
}

// A null reply counts as a mismatch, so the readers can be handed a failed request's result
// directly. The match is exact: "sii" does not pass for "s".
bool hasSignature(DBusMessage* reply, const char* signature) {
  return reply != nullptr && dbus_message_has_signature(reply, signature);
}

// A text as far as limit bytes (cut where a character begins), repaired.
std::string basicString(DBusMessageIter* iter, std::size_t limit = nameBytes) {
  // The iterator must stand on a string. The pointer it yields belongs to the message, so the text
  // has to be copied out before the message is released.
  const char* text = nullptr;
  dbus_message_iter_get_basic(iter, &text);
  std::string_view bytes = text != nullptr ? std::string_view(text) : std::string_view();
  if (bytes.size() > limit) {
    // Backs up while the first byte left out is a UTF-8 continuation byte, so no character is
    // split. With limit 4, "abcé" is 5 bytes; byte 4 is the second half of é, so end drops to 3
    // and "abc" remains. Indexing at end is in range because the size is greater than limit.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    bytes = bytes.substr(0, end);
  }
  return Utf8::repair(bytes);
}

// Reads a (so) the iterator points at and moves past it.
AtspiRef reference(DBusMessageIter* iter) {
  // Moves the caller's iterator itself, unlike stringArray and stateArray, which leave it on the
  // array. A loop that also called next after this would skip every second reference.
  DBusMessageIter pair;
  dbus_message_iter_recurse(iter, &pair);
  const char* bus = nullptr;
  const char* path = nullptr;
  dbus_message_iter_get_basic(&pair, &bus);
  dbus_message_iter_next(&pair);
  dbus_message_iter_get_basic(&pair, &path);
  dbus_message_iter_next(iter);
  return {bus != nullptr ? bus : "", path != nullptr ? path : ""};
}

// An empty array has no string at its first position, so the loop does not run and the result is
// empty. Each entry is cut at nameBytes.
std::vector<std::string> stringArray(DBusMessageIter* iter) {
  std::vector<std::string> out;
  DBusMessageIter element;
  dbus_message_iter_recurse(iter, &element);
  while (dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_STRING) {
    out.push_back(basicString(&element));
    dbus_message_iter_next(&element);
  }
  return out;
}

// Joins the state set's 32-bit words, low word first: {0x2, 0x1} becomes 0x100000002. A missing
// second word leaves the upper half zero, and words after the second are ignored.
std::uint64_t stateArray(DBusMessageIter* iter) {
  DBusMessageIter element;
  dbus_message_iter_recurse(iter, &element);
  std::uint64_t bits = 0;
  for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_UINT32;
       ++word) {
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&element, &value);
    bits |= static_cast<std::uint64_t>(value) << (32 * word);
    dbus_message_iter_next(&element);
  }
  return bits;
}

// The variant of a Properties.Get reply, when it holds the given type.
std::optional<DBusMessageIter> variantOf(DBusMessage* reply, int type) {
  // The signature "v" says nothing about what the variant holds, so the inner type is checked
  // separately. The returned iterator points into the reply, which must outlive it.
  if (!hasSignature(reply, "v")) return std::nullopt;
  DBusMessageIter iter;
  DBusMessageIter inner;
  dbus_message_iter_init(reply, &iter);
  dbus_message_iter_recurse(&iter, &inner);
  if (dbus_message_iter_get_arg_type(&inner) != type) return std::nullopt;
  return inner;
}

}  // namespace

DbusMessagePtr registryChildren() {
  return call({registryName, rootPath}, accessibleInterface, "GetChildren");
}

// Asks the bus daemon, not the app, which process owns the name. A malformed or empty name is
// refused before it is put in the message. The answer is read with uint32.
DbusMessagePtr processId(const std::string& bus) {
  DbusMessagePtr message = dbusMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                          "GetConnectionUnixProcessID");
  const char* name = bus.c_str();
  if (!message || !dbus_validate_bus_name(name, nullptr) ||
      !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return message;
}

DbusMessagePtr registryPing() {
  return call({registryName, rootPath}, "org.freedesktop.DBus.Peer", "Ping");
}

DbusMessagePtr ping(const std::string& bus) {
  return call({bus, rootPath}, "org.freedesktop.DBus.Peer", "Ping");
}

DbusMessagePtr applicationBusAddress(const std::string& bus) {
  return call({bus, rootPath}, "org.a11y.atspi.Application", "GetApplicationBusAddress");
}

DbusMessagePtr cacheItems(const std::string& bus) {
  return call({bus, "/org/a11y/atspi/cache"}, "org.a11y.atspi.Cache", "GetItems");
}

DbusMessagePtr children(const AtspiRef& ref) {
  return call(ref, accessibleInterface, "GetChildren");
}

DbusMessagePtr role(const AtspiRef& ref) { return call(ref, accessibleInterface, "GetRole"); }

DbusMessagePtr state(const AtspiRef& ref) { return call(ref, accessibleInterface, "GetState"); }

DbusMessagePtr interfaces(const AtspiRef& ref) {
  return call(ref, accessibleInterface, "GetInterfaces");
}

DbusMessagePtr name(const AtspiRef& ref) { return property(ref, accessibleInterface, "Name"); }

DbusMessagePtr description(const AtspiRef& ref) {
  return property(ref, accessibleInterface, "Description");
}

DbusMessagePtr extents(const AtspiRef& ref) {
  DbusMessagePtr message = call(ref, "org.a11y.atspi.Component", "GetExtents");
  // Selects coordinates relative to the screen rather than to the window. It is a variable because
  // libdbus takes the addresses of the arguments.
  dbus_uint32_t screen = 0;  // ATSPI_COORD_TYPE_SCREEN
  if (message &&
      !dbus_message_append_args(message.get(), DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return message;
}

DbusMessagePtr actionCount(const AtspiRef& ref) {
  return property(ref, "org.a11y.atspi.Action", "NActions");
}

DbusMessagePtr actionName(const AtspiRef& ref, std::int32_t index) {
  DbusMessagePtr message = call(ref, "org.a11y.atspi.Action", "GetName");
  if (message &&
      !dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return message;
}

// The reply carries a double in a variant, read with doubleProperty.
DbusMessagePtr currentValue(const AtspiRef& ref) {
  return property(ref, "org.a11y.atspi.Value", "CurrentValue");
}

DbusMessagePtr characterCount(const AtspiRef& ref) {
  return property(ref, "org.a11y.atspi.Text", "CharacterCount");
}

// The offsets count characters, while the reader's limit counts bytes: 100 characters can take up
// to 400 bytes in UTF-8.
DbusMessagePtr text(const AtspiRef& ref, std::int32_t start, std::int32_t end) {
  DbusMessagePtr message = call(ref, "org.a11y.atspi.Text", "GetText");
  if (message && !dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32,
                                           &end, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return message;
}

// Asks for the line around offset 0, the first one. The reply holds the text and its start and end
// offsets, and stringAtOffset reads it.
DbusMessagePtr displayedLine(const AtspiRef& ref) {
  DbusMessagePtr message = call(ref, "org.a11y.atspi.Text", "GetStringAtOffset");
  dbus_int32_t offset = 0;
  dbus_uint32_t line = 3;  // ATSPI_TEXT_GRANULARITY_LINE
  if (message && !dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &offset,
                                           DBUS_TYPE_UINT32, &line, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return message;
}

DbusMessagePtr toolkitName(const std::string& bus) {
  return property({bus, rootPath}, "org.a11y.atspi.Application", "ToolkitName");
}

DbusMessagePtr toolkitVersion(const std::string& bus) {
  return property({bus, rootPath}, "org.a11y.atspi.Application", "Version");
}

// An empty list means the app answered with no usable references; nullopt means there was no
// usable answer. Null references are dropped and do not count towards limit: with limit 2, the
// reply null, A, B, C gives A and B.
std::optional<std::vector<AtspiRef>> references(DBusMessage* reply, std::size_t limit) {
  if (!hasSignature(reply, "a(so)")) return std::nullopt;
  DBusMessageIter iter;
  DBusMessageIter element;
  dbus_message_iter_init(reply, &iter);
  dbus_message_iter_recurse(&iter, &element);
  std::vector<AtspiRef> out;
  while (out.size() < limit && dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_STRUCT) {
    AtspiRef ref = reference(&element);
    if (!isNull(ref)) out.push_back(std::move(ref));
  }
  return out;
}

std::optional<std::uint32_t> uint32(DBusMessage* reply) {
  dbus_uint32_t value = 0;
  if (!hasSignature(reply, "u") ||
      !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  return value;
}

// Plain string replies may run to textBytes, whereas stringProperty stops at nameBytes.
std::optional<std::string> string(DBusMessage* reply) { return string(reply, textBytes); }

std::optional<std::string> string(DBusMessage* reply, std::size_t limit) {
  if (!hasSignature(reply, "s")) return std::nullopt;
  DBusMessageIter iter;
  dbus_message_iter_init(reply, &iter);
  return basicString(&iter, limit);
}

std::optional<std::uint64_t> states(DBusMessage* reply) {
  if (!hasSignature(reply, "au")) return std::nullopt;
  DBusMessageIter iter;
  dbus_message_iter_init(reply, &iter);
  return stateArray(&iter);
}

std::optional<std::uint32_t> interfaceBits(DBusMessage* reply) {
  if (!hasSignature(reply, "as")) return std::nullopt;
  DBusMessageIter iter;
  dbus_message_iter_init(reply, &iter);
  return interfaceBitsOf(stringArray(&iter));
}

std::optional<std::string> stringProperty(DBusMessage* reply) {
  auto inner = variantOf(reply, DBUS_TYPE_STRING);
  if (!inner) return std::nullopt;
  return basicString(&*inner);
}

// The variant must hold a double; an integer is refused, not converted.
std::optional<double> doubleProperty(DBusMessage* reply) {
  auto inner = variantOf(reply, DBUS_TYPE_DOUBLE);
  if (!inner) return std::nullopt;
  double value = 0;
  dbus_message_iter_get_basic(&*inner, &value);
  return value;
}

std::optional<std::int32_t> int32Property(DBusMessage* reply) {
  auto inner = variantOf(reply, DBUS_TYPE_INT32);
  if (!inner) return std::nullopt;
  dbus_int32_t value = 0;
  dbus_message_iter_get_basic(&*inner, &value);
  return value;
}

std::optional<AtspiExtents> extentsReply(DBusMessage* reply) {
  AtspiExtents e;
  if (!hasSignature(reply, "(iiii)")) return std::nullopt;
  DBusMessageIter iter;
  DBusMessageIter field;
  dbus_message_iter_init(reply, &iter);
  dbus_message_iter_recurse(&iter, &field);
  // The slots are filled in wire order, so (10, 20, 300, 40) is x 10, y 20, width 300, height 40.
  // The signature check guarantees the four integers.
  for (std::int32_t* slot : {&e.x, &e.y, &e.width, &e.height}) {
    dbus_int32_t value = 0;
    dbus_message_iter_get_basic(&field, &value);
    *slot = value;
    dbus_message_iter_next(&field);
  }
  return e;
}

std::optional<std::string> stringAtOffset(DBusMessage* reply) {
  if (!hasSignature(reply, "sii")) return std::nullopt;
  DBusMessageIter iter;
  dbus_message_iter_init(reply, &iter);
  return basicString(&iter, textBytes);
}

// Accepts two layouts of a cache item. One lists the children's references; the other gives the
// item's index in its parent and a child count. The remaining fields are the same in both, and
// must be read strictly in order since each read depends on where the last one left the iterator.
std::optional<std::vector<AtspiCacheItem>> items(DBusMessage* reply) {
  bool listed = hasSignature(reply, "a((so)(so)(so)a(so)assusau)");
  if (!listed && !hasSignature(reply, "a((so)(so)(so)iiassusau)")) return std::nullopt;
  DBusMessageIter iter;
  DBusMessageIter element;
  dbus_message_iter_init(reply, &iter);
  dbus_message_iter_recurse(&iter, &element);
  std::vector<AtspiCacheItem> out;
  // Counts across the whole reply, null references included, to bound the total work on top of the
  // limit for each item.
  std::size_t listedChildren = 0;
  while (out.size() < itemLimit && dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_STRUCT) {
    DBusMessageIter f;
    dbus_message_iter_recurse(&element, &f);
    AtspiCacheItem item;
    item.ref = reference(&f);
    // Read just to move past the field; the result is dropped.
    reference(&f);  // the app
    AtspiRef parent = reference(&f);
    if (!isNull(parent)) item.parent = std::move(parent);
    if (listed) {
      std::vector<AtspiRef> children;
      DBusMessageIter child;
      dbus_message_iter_recurse(&f, &child);
      while (children.size() < childLimit && listedChildren < listedChildLimit &&
             dbus_message_iter_get_arg_type(&child) == DBUS_TYPE_STRUCT) {
        ++listedChildren;
        AtspiRef ref = reference(&child);
        if (!isNull(ref)) children.push_back(std::move(ref));
      }
      // Counts the children kept, not those sent: three listed with one null gives 2.
      item.childCount = static_cast<std::int32_t>(children.size());
      item.children = std::move(children);
      // The loop above moved only the inner iterator, so the item's own still stands on the child
      // array.
      dbus_message_iter_next(&f);
    } else {
      // This layout names no children, so item.children stays as it was constructed and childCount
      // is the app's own figure.
      dbus_message_iter_get_basic(&f, &item.indexInParent);
      dbus_message_iter_next(&f);
      dbus_message_iter_get_basic(&f, &item.childCount);
      dbus_message_iter_next(&f);
    }
    // stringArray leaves the iterator on the array, hence the explicit step after it.
    item.interfaces = interfaceBitsOf(stringArray(&f));
    dbus_message_iter_next(&f);
    item.name = basicString(&f);
    dbus_message_iter_next(&f);
    dbus_message_iter_get_basic(&f, &item.role);
    dbus_message_iter_next(&f);
    item.description = basicString(&f);
    dbus_message_iter_next(&f);
    item.states = stateArray(&f);
    out.push_back(std::move(item));
    dbus_message_iter_next(&element);
  }
  return out;
}

// Folds the names into one mask. Names not listed here add nothing, and a repeated name sets the
// same bit again.
std::uint32_t interfaceBitsOf(const std::vector<std::string>& names) {
  std::uint32_t bits = 0;
  for (const std::string& name : names) {
    if (name == "org.a11y.atspi.Component") bits |= AtspiInterface::component;
    if (name == "org.a11y.atspi.Action") bits |= AtspiInterface::action;
    if (name == "org.a11y.atspi.Text") bits |= AtspiInterface::text;
    if (name == "org.a11y.atspi.Value") bits |= AtspiInterface::value;
  }
  return bits;
}

// Only the path decides; the bus name is not looked at. AT-SPI uses the null path to say "no
// object", for instance for a missing parent.
bool isNull(const AtspiRef& ref) { return ref.path.empty() || ref.path == nullPath; }

}  // namespace AtspiWire
