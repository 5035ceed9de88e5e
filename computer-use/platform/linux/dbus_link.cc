/*
 * Sends D-Bus method calls and collects their answers on the calling thread. Everything goes
 * through exchange(): call() is a batch of one, and open() uses call() for the bus greeting. Each
 * turn of its loop fills the window with requests, takes the replies that have arrived, checks the
 * oldest deadline and then blocks on the socket until something comes or that deadline is due.
 */
#include "platform/linux/dbus_link.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// A request sent but not yet answered: index is its slot in the answers, serial is what its reply
// will quote, and deadline runs from its own sending, not from the start of the batch.
struct InFlight {
  std::size_t index;
  dbus_uint32_t serial;
  Clock::time_point deadline;
};

}  // namespace

std::unique_ptr<DbusLink> DbusLink::open(const std::string& address, bool messageBus,
                                         int timeoutMs) {
  if (address.empty()) return nullptr;
  DbusErrorHolder error;
  DBusConnection* raw = dbus_connection_open_private(address.c_str(), error.get());
  if (raw == nullptr) return nullptr;
  // A dropped connection must never end this process.
  dbus_connection_set_exit_on_disconnect(raw, FALSE);
  auto link = std::make_unique<DbusLink>(DbusConnectionPtr(raw));
  if (!messageBus) return link;

  // A message bus expects Hello before any other call and drops a client that skips it.
  Answer hello = link->call(
      dbusMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"), timeoutMs);
  if (hello.outcome != Outcome::Reply) return nullptr;
  const char* name = nullptr;
  // name points into the hello message, which therefore has to live until the name is recorded
  // below.
  if (!dbus_message_get_args(hello.message.get(), nullptr, DBUS_TYPE_STRING, &name,
                             DBUS_TYPE_INVALID) ||
      !dbus_validate_bus_name(name, nullptr)) {
    return nullptr;
  }
  // Hello was sent by hand rather than through dbus_bus_register, so libdbus has to be told the
  // name.
  dbus_bus_set_unique_name(raw, name);
  return link;
}

DbusLink::DbusLink(DbusConnectionPtr connection) : connection_(std::move(connection)) {}

DbusLink::~DbusLink() = default;

bool DbusLink::connected() const { return dbus_connection_get_is_connected(connection_.get()); }

DbusLink::Answer DbusLink::call(DbusMessagePtr request, int timeoutMs) {
  std::vector<DbusMessagePtr> one;
  one.push_back(std::move(request));
  // exchange() returns one answer per request, null ones included, so front() exists.
  return std::move(exchange(std::move(one), 1, timeoutMs).front());
}

std::vector<DbusLink::Answer> DbusLink::exchange(std::vector<DbusMessagePtr> requests, int window,
                                                 int timeoutMs) {
  DBusConnection* connection = connection_.get();
  std::vector<Answer> answers(requests.size());
  std::vector<InFlight> inFlight;
  // A window of 0 would send nothing and leave every answer Lost, so the least is 1.
  const std::size_t limit = static_cast<std::size_t>(std::max(window, 1));
  std::size_t next = 0;

  // Marks everything not yet answered, in flight or unsent, with outcome.
  auto giveUp = [&](Outcome outcome) {
    for (const InFlight& f : inFlight) answers[f.index].outcome = outcome;
    for (; next < requests.size(); ++next) answers[next].outcome = outcome;
    inFlight.clear();
  };

  // Takes whatever has arrived. Messages that answer no request of ours (late
  // replies to given-up requests, notices from the bus) are dropped.
  auto collectReplies = [&] {
    while (DBusMessage* raw = dbus_connection_pop_message(connection)) {
      DbusMessagePtr message(raw);
      int type = dbus_message_get_type(raw);
      if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) continue;
      dbus_uint32_t serial = dbus_message_get_reply_serial(raw);
      auto it = std::find_if(inFlight.begin(), inFlight.end(),
                             [serial](const InFlight& f) { return f.serial == serial; });
      if (it == inFlight.end()) continue;
      Answer& answer = answers[it->index];
      answer.outcome = type == DBUS_MESSAGE_TYPE_METHOD_RETURN ? Outcome::Reply : Outcome::Error;
      answer.message = std::move(message);
      // Erasing the entry frees a place in the window, which the next turn fills.
      inFlight.erase(it);
    }
  };

  if (!dbus_connection_get_is_connected(connection)) {
    giveUp(Outcome::Lost);
    return answers;
  }

  while (true) {
    // With a window of 2 and five requests, 0 and 1 go out first; if 1 is answered first, 2 is
    // sent while 0 still waits. A request that cannot be sent takes no place in the window, and
    // the loop moves on to the next.
    while (inFlight.size() < limit && next < requests.size()) {
      std::size_t index = next++;
      dbus_uint32_t serial = 0;
      if (!requests[index] || !dbus_connection_send(connection, requests[index].get(), &serial)) {
        answers[index].outcome = Outcome::Lost;
        continue;
      }
      ++sent_;
      inFlight.push_back({index, serial, Clock::now() + std::chrono::milliseconds(timeoutMs)});
    }
    // The window holds at least one, so nothing in flight after filling means no request is left.
    if (inFlight.empty()) break;

    // Replies are taken before the deadline is checked, so one that has already been read in still
    // counts even if its time has just run out.
    collectReplies();
    if (inFlight.empty()) continue;

    auto now = Clock::now();
    auto earliest = std::min_element(inFlight.begin(), inFlight.end(),
                                     [](const InFlight& a, const InFlight& b) {
                                       return a.deadline < b.deadline;
                                     })
                        ->deadline;
    if (now >= earliest) {
      giveUp(Outcome::Timeout);
      break;
    }
    // Rounded up, so 249.3 ms left waits 250. Rounding down would turn the last fraction into a
    // wait of 0 and spin until the deadline.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count();
    // Writes what is queued and reads what comes, but dispatches nothing, so the replies stay
    // queued for collectReplies. False means that the connection has ended.
    if (!dbus_connection_read_write(connection, static_cast<int>(std::max<long long>(wait, 1)))) {
      // Replies that came in before the connection ended still count.
      collectReplies();
      giveUp(Outcome::Lost);
      break;
    }
  }
  return answers;
}

// Callers may pass the result straight to call() or exchange(), where null becomes Lost. A path
// such as "org/a11y/bus", without its leading slash, gives null here.
DbusMessagePtr dbusMethodCall(const std::string& destination, const std::string& path,
                              const char* interface, const char* method) {
  if (!destination.empty() && !dbus_validate_bus_name(destination.c_str(), nullptr)) {
    return nullptr;
  }
  if (!dbus_validate_path(path.c_str(), nullptr) || !dbus_validate_interface(interface, nullptr) ||
      !dbus_validate_member(method, nullptr)) {
    return nullptr;
  }
  return DbusMessagePtr(dbus_message_new_method_call(
      destination.empty() ? nullptr : destination.c_str(), path.c_str(), interface, method));
}
