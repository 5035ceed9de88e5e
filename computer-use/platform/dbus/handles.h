#pragma once
// Owning handles for libdbus objects, so that every message and connection is
// released on every path.

#include <dbus/dbus.h>

#include <memory>

struct DbusMessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using DbusMessagePtr = std::unique_ptr<DBusMessage, DbusMessageUnref>;

// A private connection must be closed before its last reference goes, or
// libdbus aborts the process.
struct DbusConnectionClose {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using DbusConnectionPtr = std::unique_ptr<DBusConnection, DbusConnectionClose>;

// A DBusError that frees itself.
class DbusErrorHolder {
 public:
  DbusErrorHolder() { dbus_error_init(&error_); }
  ~DbusErrorHolder() { dbus_error_free(&error_); }
  DbusErrorHolder(const DbusErrorHolder&) = delete;
  DbusErrorHolder& operator=(const DbusErrorHolder&) = delete;

  DBusError* get() { return &error_; }
  [[nodiscard]] bool isSet() const { return dbus_error_is_set(&error_) != 0; }

 private:
  DBusError error_;
};
