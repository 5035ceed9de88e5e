/*
 * Runs one filled script in KWin and waits for the D-Bus call that brings its list back.
 * listWindows connects, finds KWin's unique name, fills the template with this connection's name
 * and a fresh token, writes it to disk, loads it, starts it and reads messages until callbackList
 * accepts one. Messages that match neither the callback nor the pending run are passed over. The
 * template text, the run counter and the object path layout that last worked stay for later runs.
 */
#include "platform/wayland/kwin/scripting.h"

#include <unistd.h>

#include <cstring>
#include <random>

#include "platform/wayland/kwin/script_file.h"

namespace {

constexpr const char* kwinName = "org.kde.KWin";
constexpr const char* scriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* callbackPath = "/org/quenlor/KWinWindows";
constexpr const char* callbackInterface = "org.quenlor.KWinWindows";
constexpr const char* callbackMember = "Windows";
// The unload is sent also when the run's time is up.
constexpr std::chrono::milliseconds unloadBound{500};

// loadScript needs two strings (file and plugin name), unloadScript one, hence the optional
// second. The result is null when the message could not be built.
DbusMessagePtr scriptingCall(const char* method, const std::string& first,
                             const std::string* second = nullptr) {
  DbusMessagePtr message = dbusMethodCall(kwinName, "/Scripting", scriptingInterface, method);
  if (!message) return nullptr;
  const char* a = first.c_str();
  const char* b = second != nullptr ? second->c_str() : nullptr;
  const bool ok =
      second != nullptr
          ? dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &a, DBUS_TYPE_STRING, &b,
                                     DBUS_TYPE_INVALID)
          : dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &a, DBUS_TYPE_INVALID);
  return ok ? std::move(message) : nullptr;
}

// Four random numbers in decimal, joined without a separator: digits alone pass the character
// check in fill.
std::string runToken() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) token += std::to_string(random());
  return token;
}

// The call back of this run from KWin's connection: its list.
std::optional<std::string> callbackList(DBusMessage* message, const std::string& kwin,
                                        const std::string& token) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return std::nullopt;
  const char* sender = dbus_message_get_sender(message);
  // The bus itself fills in the sender, so another connection cannot put KWin's unique name there.
  if (sender == nullptr || kwin != sender) return std::nullopt;
  if (!dbus_message_is_method_call(message, callbackInterface, callbackMember) ||
      !dbus_message_has_path(message, callbackPath)) {
    return std::nullopt;
  }
  const char* run = nullptr;
  const char* list = nullptr;
  if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &run, DBUS_TYPE_STRING, &list,
                             DBUS_TYPE_INVALID) ||
      token != run) {
    return std::nullopt;
  }
  // list points into the message, so the text is copied before the message is freed.
  return std::string(list);
}

}  // namespace

std::optional<std::string> KWinScripting::listWindows(KWinBus::Clock::time_point until) {
  // Held for the whole run, waits included: runs on the same bus follow one another, and text_,
  // runs_ and plasma6Paths_ change only under it.
  const std::lock_guard lock(bus_.mutex());
  DbusLink* link = bus_.link(until);
  if (link == nullptr) return std::nullopt;
  const auto kwin = bus_.kwin(until);
  if (!kwin) return std::nullopt;
  // Only a successful read is kept; after a failed one the next call tries the file again.
  if (!text_) text_ = KWinScriptFile::read(template_);
  if (!text_) return std::nullopt;
  const std::string token = runToken();
  const auto body = KWinScriptFile::fill(*text_, link->uniqueName(), token);
  if (!body) return std::nullopt;
  // Declared before unload and so destroyed after it: the script is unloaded first, then its file
  // is removed.
  const KWinScriptCopy copy(*body);
  if (copy.path().empty()) return std::nullopt;

  // The first run of process 4321 is named quenlor-computer-use-4321-1, the next ends in -2.
  const std::string plugin =
      "quenlor-computer-use-" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
  DbusLink::Answer loaded =
      link->call(scriptingCall("loadScript", copy.path(), &plugin), millisecondsUntil(until));
  dbus_int32_t id = -1;
  if (loaded.outcome != DbusLink::Outcome::Reply ||
      !dbus_message_get_args(loaded.message.get(), nullptr, DBUS_TYPE_INT32, &id,
                             DBUS_TYPE_INVALID) ||
      id < 0) {
    return std::nullopt;
  }
  // Whatever happens from here on, the script does not stay in KWin.
  struct Unload {
    DbusLink* link;
    const std::string& plugin;
    // Runs on every way out below and has its own 500 ms, since until may already have passed.
    ~Unload() {
      (void)link->call(scriptingCall("unloadScript", plugin),
                       static_cast<int>(unloadBound.count()));
    }
  } unload{link, plugin};

  // Script 7 is at /Scripting/Script7 or at /7. The result is the serial of the sent call, by
  // which the loop knows an error reply to it.
  auto runAt = [&](bool plasma6) -> std::optional<dbus_uint32_t> {
    const std::string path =
        plasma6 ? "/Scripting/Script" + std::to_string(id) : "/" + std::to_string(id);
    DbusMessagePtr run = dbusMethodCall(*kwin, path, "org.kde.kwin.Script", "run");
    return run ? link->send(run.get()) : std::nullopt;
  };
  // Starts with the layout that worked last, so the extra attempt is needed only when that one
  // fails.
  bool plasma6 = plasma6Paths_;
  auto sent = runAt(plasma6);
  bool retried = false;
  while (sent) {
    DbusMessagePtr message = link->receive(until);
    if (!message) return std::nullopt;
    if (auto list = callbackList(message.get(), *kwin, token)) {
      // Answers the script's call; the list is returned even if this reply cannot be made or sent.
      if (DbusMessagePtr reply{dbus_message_new_method_return(message.get())}) {
        (void)link->send(reply.get());
      }
      plasma6Paths_ = plasma6;
      return list;
    }
    // The run's object is elsewhere in this KWin: try the other place once.
    if (dbus_message_get_type(message.get()) == DBUS_MESSAGE_TYPE_ERROR &&
        dbus_message_get_reply_serial(message.get()) == *sent) {
      // A second error means that neither path works. After the first, sent holds the new call's
      // serial, so only an error to that call counts.
      if (retried) return std::nullopt;
      retried = true;
      plasma6 = !plasma6;
      sent = runAt(plasma6);
    }
  }
  return std::nullopt;
}
