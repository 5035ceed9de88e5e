#pragma once
// The AT-SPI D-Bus protocol as this adapter speaks it: the requests it sends
// and the replies it understands. A reply of any other shape reads as
// nothing; texts are repaired to valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/handles.h"

// An accessible object: the bus name of its app and its object path.
struct AtspiRef {
  std::string bus;
  std::string path;
  bool operator==(const AtspiRef&) const = default;
};

// Extents in screen coordinates.
struct AtspiExtents {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The interfaces the attributes depend on, as bits.
namespace AtspiInterface {
inline constexpr std::uint32_t component = 1;
inline constexpr std::uint32_t action = 2;
inline constexpr std::uint32_t text = 4;
inline constexpr std::uint32_t value = 8;
}  // namespace AtspiInterface

// One entry of an app's bulk cache (org.a11y.atspi.Cache.GetItems). Apps
// answer in one of two forms: with index in parent and child count
// (a((so)(so)(so)iiassusau)), or with the children listed (Qt 5 and 6:
// a((so)(so)(so)a(so)assusau)).
struct AtspiCacheItem {
  AtspiRef ref;
  std::optional<AtspiRef> parent;
  std::int32_t indexInParent = -1;                // -1: not given
  std::int32_t childCount = -1;                   // -1: not given
  std::optional<std::vector<AtspiRef>> children;  // in order, when listed
  std::uint32_t interfaces = 0;
  std::string name;
  std::uint32_t role = 0;
  std::string description;
  std::uint64_t states = 0;
};

namespace AtspiWire {

inline constexpr const char* registryName = "org.a11y.atspi.Registry";
inline constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

// Requests; null when the reference is not usable on the bus. A non-empty
// destination is kept on peer connections too.
[[nodiscard]] DbusMessagePtr registryChildren();
[[nodiscard]] DbusMessagePtr processId(const std::string& bus);
[[nodiscard]] DbusMessagePtr registryPing();
// A ping of the app behind bus (answered by its D-Bus library).
[[nodiscard]] DbusMessagePtr ping(const std::string& bus);
[[nodiscard]] DbusMessagePtr applicationBusAddress(const std::string& bus);
[[nodiscard]] DbusMessagePtr cacheItems(const std::string& bus);
[[nodiscard]] DbusMessagePtr children(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr role(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr state(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr interfaces(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr name(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr description(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr extents(const AtspiRef& ref);
// The number of actions, then each one's name. (GetActions would give all in
// one call, but with localised names, which are not the names.)
[[nodiscard]] DbusMessagePtr actionCount(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr actionName(const AtspiRef& ref, std::int32_t index);
[[nodiscard]] DbusMessagePtr currentValue(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr characterCount(const AtspiRef& ref);
[[nodiscard]] DbusMessagePtr text(const AtspiRef& ref, std::int32_t start, std::int32_t end);
// The line shown at the text's start, as the toolkit displays it (a hidden
// entry shows its invisible character there).
[[nodiscard]] DbusMessagePtr displayedLine(const AtspiRef& ref);
// The application's toolkit name and version.
[[nodiscard]] DbusMessagePtr toolkitName(const std::string& bus);
[[nodiscard]] DbusMessagePtr toolkitVersion(const std::string& bus);

// How many children of one element are read. A walk lists at most 1,500
// elements, but children a person could not see are left out only after
// their states are read, so more than that are read.
inline constexpr std::size_t childLimit = 10000;
// How many entries of an app's cache are read; the rest are read one by one
// if the walk needs them.
inline constexpr std::size_t itemLimit = 50000;
// How many children the cache's entries list in all (each at most
// childLimit); past it the rest of the lists are cut.
inline constexpr std::size_t listedChildLimit = 200000;

// How many bytes of a text are read: a string reply (an address, a line of
// text) and any other text (a name, a description).
// Enough for what the clip keeps; an app cannot make us hold more.
inline constexpr std::size_t textBytes = 32768;
inline constexpr std::size_t nameBytes = 8192;
// An element's text (its value) and an action name are kept only as far as
// the service shows them (it clips values at 4,000 bytes and action names at
// 256), and a little more so that a cut one still shows as cut: a walk keeps
// these for every element it lists, up to 64 names each.
inline constexpr std::size_t valueTextBytes = 4100;
inline constexpr std::size_t actionNameBytes = 260;

// Replies. Each takes a method return (null gives nothing). Lists are read
// only as far as their limits.
[[nodiscard]] std::optional<std::vector<AtspiRef>> references(
    DBusMessage* reply, std::size_t limit = childLimit);                       // a(so)
[[nodiscard]] std::optional<std::uint32_t> uint32(DBusMessage* reply);         // u
[[nodiscard]] std::optional<std::string> string(DBusMessage* reply);           // s
[[nodiscard]] std::optional<std::uint64_t> states(DBusMessage* reply);         // au
[[nodiscard]] std::optional<std::uint32_t> interfaceBits(DBusMessage* reply);  // as
[[nodiscard]] std::optional<std::string> stringProperty(DBusMessage* reply);   // v(s)
[[nodiscard]] std::optional<double> doubleProperty(DBusMessage* reply);        // v(d)
[[nodiscard]] std::optional<std::int32_t> int32Property(DBusMessage* reply);   // v(i)
[[nodiscard]] std::optional<AtspiExtents> extentsReply(DBusMessage* reply);    // (iiii)
[[nodiscard]] std::optional<std::string> stringAtOffset(DBusMessage* reply);   // (sii)
[[nodiscard]] std::optional<std::vector<AtspiCacheItem>> items(DBusMessage* reply);
// A string reply kept only as far as limit bytes.
[[nodiscard]] std::optional<std::string> string(DBusMessage* reply, std::size_t limit);

// How many actions of an element are read: enough for any real control, and
// a bound on what a confused app can make us ask.
inline constexpr std::int32_t actionLimit = 64;

// The interface bits of a list of interface names.
[[nodiscard]] std::uint32_t interfaceBitsOf(const std::vector<std::string>& names);
// Whether a reference names no object (AT-SPI's null path).
[[nodiscard]] bool isNull(const AtspiRef& ref);

}  // namespace AtspiWire
