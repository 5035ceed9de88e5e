// The extension's window list as the helper reads it: well-formed lists,
// and replies a hostile or broken shell could send.
#include "platform/wayland/gnome/window_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dbus/handles.h"

namespace {

// The defaults describe a plain native window that parse() accepts, so a test sets just the fields
// it is about. The fields stand in the order in which reply() appends them.
struct Row {
  dbus_uint64_t id = 1;
  dbus_int32_t pid = 100;
  bool xwayland = false;
  dbus_uint32_t x11 = 0;
  std::string title = "Title";
  std::string wmClass = "app";
  std::string instance = "app";
  std::string gtkId;
  dbus_int32_t frame[4] = {10, 20, 300, 200};
  // The buffer reaches 26 past the frame on each side, as with drawn shadows: 10 - 26 = -16, and
  // 300 + 2 * 26 = 352.
  dbus_int32_t buffer[4] = {-16, -6, 352, 252};
  dbus_int32_t content[4] = {10, 20, 300, 200};
  bool minimized = false;
  bool focused = false;
  bool shown = true;
  dbus_uint32_t stacking = 0;
};

// Four int32 values in a struct make the (iiii) of the list's signature. A struct takes no
// signature of its own, since libdbus derives it from what is appended, and the parent can't be
// appended to until the struct is closed.
void appendRect(DBusMessageIter& parent, const dbus_int32_t (&r)[4]) {
  DBusMessageIter s;
  dbus_message_iter_open_container(&parent, DBUS_TYPE_STRUCT, nullptr, &s);
  for (dbus_int32_t v : r) dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &v);
  dbus_message_iter_close_container(&parent, &s);
}

void appendText(DBusMessageIter& parent, const std::string& text) {
  // For strings libdbus wants the address of a char pointer, not the characters. It copies the
  // bytes into the message, so the local pointer may go afterwards.
  const char* p = text.c_str();
  dbus_message_iter_append_basic(&parent, DBUS_TYPE_STRING, &p);
}

void appendBool(DBusMessageIter& parent, bool value) {
  // A D-Bus boolean is read as a 32-bit dbus_bool_t; passing the address of a C++ bool would make
  // libdbus read past it.
  dbus_bool_t v = value ? TRUE : FALSE;
  dbus_message_iter_append_basic(&parent, DBUS_TYPE_BOOLEAN, &v);
}

// Builds the method return that parse() reads, one struct per row in the order given. Nothing is
// sorted here, so the order of the parsed windows is parse()'s own work.
DbusMessagePtr reply(const std::vector<Row>& rows) {
  DbusMessagePtr call(dbus_message_new_method_call("a.b", "/a", "a.b", "List"));
  // The call is never sent, so no connection gives it a serial. The return copies this one as its
  // reply serial, and libdbus refuses zero there.
  dbus_message_set_serial(call.get(), 7);
  DbusMessagePtr message(dbus_message_new_method_return(call.get()));
  DBusMessageIter top, array;
  dbus_message_iter_init_append(message.get(), &top);
  // An array needs its element type up front, so even an empty list carries it. The letters follow
  // the appends below: id, pid, xwayland, x11, four texts, three rectangles, three booleans,
  // stacking. A change to either side needs the same change to the other.
  dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "(tibussss(iiii)(iiii)(iiii)bbbu)",
                                   &array);
  for (const Row& r : rows) {
    DBusMessageIter s;
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &s);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT64, &r.id);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &r.pid);
    appendBool(s, r.xwayland);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &r.x11);
    appendText(s, r.title);
    appendText(s, r.wmClass);
    appendText(s, r.instance);
    appendText(s, r.gtkId);
    appendRect(s, r.frame);
    appendRect(s, r.buffer);
    appendRect(s, r.content);
    appendBool(s, r.minimized);
    appendBool(s, r.focused);
    appendBool(s, r.shown);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &r.stacking);
    dbus_message_iter_close_container(&array, &s);
  }
  dbus_message_iter_close_container(&top, &array);
  return message;
}

// The rows go in with stacking 3, 1 and 2 and must come out as ids 6, 7 and 5, lowest first.
TEST(GnomeWindowListTest, ReadsWindowsBottomFirstWithTheirIdentities) {
  Row gtk4;
  gtk4.id = 5;
  gtk4.stacking = 3;
  gtk4.focused = true;
  gtk4.wmClass = "org.example.App";
  Row gtk3;
  gtk3.id = 6;
  gtk3.stacking = 1;
  gtk3.wmClass = "app-binary";
  gtk3.gtkId = "org.example.Gtk3";  // GTK 3's id, told through the shell only
  Row x11;
  x11.id = 7;
  x11.stacking = 2;
  x11.xwayland = true;
  x11.x11 = 0x400007;
  // For an Xwayland window the class and instance end up in x11Class and x11Instance, while a
  // native window's wmClass can become its appId.
  x11.wmClass = "Xapp";
  x11.instance = "xapp";
  x11.minimized = true;

  const auto windows = GnomeWindowList::parse(reply({gtk4, gtk3, x11}).get());
  ASSERT_TRUE(windows.has_value());
  ASSERT_EQ(windows->size(), 3u);
  EXPECT_EQ((*windows)[0].id, 6u);
  // The GTK id wins over the row's wmClass, which is app-binary.
  EXPECT_EQ((*windows)[0].appId, "org.example.Gtk3");
  EXPECT_EQ((*windows)[1].id, 7u);
  EXPECT_TRUE((*windows)[1].xwayland);
  EXPECT_EQ((*windows)[1].x11Window, 0x400007u);
  EXPECT_EQ((*windows)[1].x11Class, "Xapp");
  EXPECT_EQ((*windows)[1].x11Instance, "xapp");
  EXPECT_EQ((*windows)[1].minimized, true);
  // The row's shown is still true, so minimized alone has to clear visible.
  EXPECT_FALSE((*windows)[1].visible);  // minimised windows are not shown
  EXPECT_EQ((*windows)[2].id, 5u);
  EXPECT_EQ((*windows)[2].appId, "org.example.App");
  EXPECT_TRUE((*windows)[2].focused);
  EXPECT_TRUE((*windows)[2].visible);
  EXPECT_EQ((*windows)[2].content.x, 10);
  EXPECT_EQ((*windows)[2].content.width, 300);
  ASSERT_TRUE((*windows)[2].buffer.has_value());
  EXPECT_EQ((*windows)[2].buffer->x, -16);
  EXPECT_EQ((*windows)[2].buffer->width, 352);
}

TEST(GnomeWindowListTest, HostileRepliesAreBounded) {
  // Texts cut to the bound, never inside a character.
  Row longTitle;
  // The two-byte character starts at the last byte the bound allows. A cut at exactly maxText
  // would keep half of it, so the expected title ends one byte earlier.
  longTitle.title = std::string(GnomeWindowList::maxText - 1, 'a') + "\xC3\xA9" + "tail";
  auto cut = GnomeWindowList::parse(reply({longTitle}).get());
  ASSERT_TRUE(cut.has_value());
  ASSERT_EQ(cut->size(), 1u);
  EXPECT_EQ(cut->front().title, std::string(GnomeWindowList::maxText - 1, 'a'));

  // Rectangles out of range are left out; a content rectangle falls back to
  // the frame; a window without an id is dropped.
  Row absurd;
  // A negative width spoils the content rectangle, so the 300 expected below can come only from
  // the frame.
  absurd.content[2] = -5;
  absurd.buffer[2] = 1 << 30;
  Row noId;
  noId.id = 0;
  auto sane = GnomeWindowList::parse(reply({absurd, noId}).get());
  ASSERT_TRUE(sane.has_value());
  ASSERT_EQ(sane->size(), 1u);
  EXPECT_FALSE(sane->front().buffer.has_value());
  EXPECT_EQ(sane->front().content.width, 300);

  // At most maxWindows are taken.
  std::vector<Row> many(GnomeWindowList::maxWindows + 5);
  // The rows all share the default id 1, and repeated ids are not merged, so the cap alone decides
  // the count.
  auto capped = GnomeWindowList::parse(reply(many).get());
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->size(), GnomeWindowList::maxWindows);

  // Another signature, an error or no message at all: nothing.
  DbusMessagePtr call(dbus_message_new_method_call("a.b", "/a", "a.b", "List"));
  // Both the return and the error below answer this call, and each needs its nonzero serial.
  dbus_message_set_serial(call.get(), 9);
  DbusMessagePtr other(dbus_message_new_method_return(call.get()));
  const char* text = "windows";
  // This body is a single string where parse() expects the array of structs.
  dbus_message_append_args(other.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  EXPECT_FALSE(GnomeWindowList::parse(other.get()).has_value());
  DbusMessagePtr error(dbus_message_new_error(call.get(), "a.b.Error", "no"));
  EXPECT_FALSE(GnomeWindowList::parse(error.get()).has_value());
  EXPECT_FALSE(GnomeWindowList::parse(nullptr).has_value());
}

}  // namespace
