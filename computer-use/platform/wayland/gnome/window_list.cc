/*
 * Turns the reply to List into compositor windows, bottom first. The message type and exact
 * signature are checked once in parse; after that the helpers read without type checks, each
 * taking the value under the iterator and stepping past it. The order of reads in the loop is
 * therefore the field order of kSignature, and changing one without the other would misread what
 * follows. Windows are gathered with their stacking number and put in order at the end.
 */
#include "platform/wayland/gnome/window_list.h"

#include <algorithm>
#include <string>

namespace GnomeWindowList {
namespace {

// At most maxText bytes, cut before a character that would not fit whole.
std::string cut(const char* text) {
  std::string value(text != nullptr ? text : "");
  if (value.size() <= maxText) return value;
  // With a 3-byte character starting at byte 1023, byte 1024 is a continuation byte (10xxxxxx), so
  // end steps back to 1023 and the whole character is dropped.
  std::size_t end = maxText;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  value.resize(end);
  return value;
}

// An empty text becomes none, which lets parse fall back from the application id to the class.
std::optional<std::string> text(DBusMessageIter& it) {
  const char* value = nullptr;
  dbus_message_iter_get_basic(&it, &value);
  dbus_message_iter_next(&it);
  std::string kept = cut(value);
  if (kept.empty()) return std::nullopt;
  return kept;
}

// T must be the C type libdbus writes for the field: a boolean fills a four-byte dbus_bool_t, not
// a bool.
template <typename T>
T basic(DBusMessageIter& it) {
  T value{};
  dbus_message_iter_get_basic(&it, &value);
  dbus_message_iter_next(&it);
  return value;
}

// A rectangle of sane extent: sides from 0 to maxSide, corners within twice
// that of the origin.
std::optional<WindowRect> rect(DBusMessageIter& it) {
  DBusMessageIter fields;
  dbus_message_iter_recurse(&it, &fields);
  // The outer iterator moves on before the range check, so a rejected rectangle still leaves it at
  // the next field.
  dbus_message_iter_next(&it);
  const auto x = basic<dbus_int32_t>(fields);
  const auto y = basic<dbus_int32_t>(fields);
  const auto w = basic<dbus_int32_t>(fields);
  const auto h = basic<dbus_int32_t>(fields);
  constexpr int far = 2 * maxSide;
  if (w < 0 || h < 0 || w > maxSide || h > maxSide || x < -far || y < -far || x > far || y > far) {
    return std::nullopt;
  }
  return WindowRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                    static_cast<double>(h)};
}

}  // namespace

std::optional<std::vector<CompositorWindow>> parse(DBusMessage* reply) {
  if (reply == nullptr || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      !dbus_message_has_signature(reply, kSignature)) {
    return std::nullopt;
  }
  DBusMessageIter top;
  DBusMessageIter array;
  if (!dbus_message_iter_init(reply, &top)) return std::nullopt;
  dbus_message_iter_recurse(&top, &array);

  std::vector<ListedWindow> listed;
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT && listed.size() < maxWindows) {
    DBusMessageIter f;
    dbus_message_iter_recurse(&array, &f);
    dbus_message_iter_next(&array);
    CompositorWindow w;
    w.id = basic<dbus_uint64_t>(f);
    w.pid = std::max<dbus_int32_t>(basic<dbus_int32_t>(f), 0);
    w.xwayland = basic<dbus_bool_t>(f) != 0;
    w.x11Window = basic<dbus_uint32_t>(f);
    if (!w.xwayland) w.x11Window = 0;
    w.title = text(f);
    auto className = text(f);
    auto instance = text(f);
    auto application = text(f);
    if (w.xwayland) {
      w.x11Class = std::move(className);
      w.x11Instance = std::move(instance);
      w.appId = std::move(application);
    } else {
      // A native client's WM_CLASS is its xdg app_id; GTK's application id,
      // which GTK 3 gives only through the shell's own protocol, names it
      // better where there is one.
      w.appId = application ? std::move(application) : std::move(className);
    }
    const auto frame = rect(f);
    w.buffer = rect(f);
    const auto content = rect(f);
    const bool minimized = basic<dbus_bool_t>(f) != 0;
    w.minimized = minimized;
    w.focused = basic<dbus_bool_t>(f) != 0;
    w.visible = basic<dbus_bool_t>(f) != 0 && !minimized;
    const auto stacking = basic<dbus_uint32_t>(f);
    if (content) {
      w.content = *content;
    } else if (frame) {
      w.content = *frame;
    }
    // Tested only after the fields are read; a window without an id is dropped and does not count
    // towards maxWindows.
    if (w.id == 0) continue;
    listed.push_back({stacking, std::move(w)});
  }
  return inStackingOrder(std::move(listed));
}

}  // namespace GnomeWindowList
