/*
 * Carries D-Bus method calls over private libdbus connections and pairs each reply with its
 * request. A link is opened first, registering with the bus if there is one; after that, requests
 * go out either singly or as a pipelined batch spread over several links. A batch runs as one loop
 * that fills windows, drains queues and polls, with everything on the calling thread. Replies are
 * matched by serial, and a reader may add follow-up requests while the batch runs. Failures come
 * back as outcomes, null or empty values.
 */
#include "platform/dbus/link.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace {

using Clock = DbusLink::Clock;

// Whatever a peer sends, one message (and what is read but not yet taken)
// stays below these; a larger one ends the connection.
constexpr long maxMessageBytes = 16L << 20;
// libdbus counts a message until its last reference goes, so answers a caller still holds use this
// budget too; when it is full, reading pauses until some are released.
constexpr long maxReceivedBytes = 32L << 20;

// A sent request awaiting its reply. index is its place in both requests and answers. Serials are
// numbered per connection, so two links can each have a request with serial 3; only link and
// serial together identify one.
struct InFlight {
  std::size_t index;
  dbus_uint32_t serial;
  Clock::time_point deadline;
  std::size_t link;
};

}  // namespace

// Null when the address is empty, the connection fails or the bus does not accept the Hello. With
// messageBus false there is no handshake, and the link has no unique name.
std::unique_ptr<DbusLink> DbusLink::open(const std::string& address, bool messageBus,
                                         int timeoutMs) {
  if (address.empty()) return nullptr;
  DbusErrorHolder error;
  DBusConnection* raw = dbus_connection_open_private(address.c_str(), error.get());
  if (raw == nullptr) return nullptr;
  // A dropped connection must never end this process.
  dbus_connection_set_exit_on_disconnect(raw, FALSE);
  dbus_connection_set_max_message_size(raw, maxMessageBytes);
  dbus_connection_set_max_received_size(raw, maxReceivedBytes);
  // From here the link owns the connection, so the early returns below also close it; raw stays
  // usable as long as link lives.
  auto link = std::make_unique<DbusLink>(DbusConnectionPtr(raw));
  if (!messageBus) return link;

  // A message bus expects Hello before anything else and answers with the unique name it assigned
  // to this connection.
  Answer hello = link->call(
      dbusMethodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"), timeoutMs);
  if (hello.outcome != Outcome::Reply) return nullptr;
  const char* name = nullptr;
  // name points into hello's message and is valid only while hello lives.
  if (!dbus_message_get_args(hello.message.get(), nullptr, DBUS_TYPE_STRING, &name,
                             DBUS_TYPE_INVALID) ||
      !dbus_validate_bus_name(name, nullptr)) {
    return nullptr;
  }
  // A connection opened by address does not record its name by itself; uniqueName() reads what is
  // stored here.
  dbus_bus_set_unique_name(raw, name);
  return link;
}

DbusLink::DbusLink(DbusConnectionPtr connection) : connection_(std::move(connection)) {}

DbusLink::~DbusLink() = default;

bool DbusLink::connected() const { return dbus_connection_get_is_connected(connection_.get()); }

// None when the connection has no Unix socket to ask. The descriptor still belongs to libdbus and
// must not be closed here.
std::optional<DbusAddress::PeerCredentials> DbusLink::peer() const {
  int fd = -1;
  if (!dbus_connection_get_unix_fd(connection_.get(), &fd)) return std::nullopt;
  return DbusAddress::peerOf(fd);
}

std::string DbusLink::uniqueName() const {
  const char* name = dbus_bus_get_unique_name(connection_.get());
  return name != nullptr ? name : "";
}

// Queues the message without waiting for a reply; the returned serial is what a reply will refer
// to. The caller keeps its own reference to message.
std::optional<dbus_uint32_t> DbusLink::send(DBusMessage* message) {
  dbus_uint32_t serial = 0;
  if (message == nullptr || !dbus_connection_send(connection_.get(), message, &serial)) {
    return std::nullopt;
  }
  ++sent_;
  return serial;
}

// Returns the next message of whatever type, or null once until passes, the connection ends or
// poll fails. An exchange on the same link drops messages that are not its replies, so a signal
// awaited here can be lost to one.
DbusMessagePtr DbusLink::receive(Clock::time_point until) {
  DBusConnection* connection = connection_.get();
  while (true) {
    // The queue is looked at before the connection state and the clock, so a message already read
    // is delivered even after a disconnect or past until.
    if (DBusMessage* raw = dbus_connection_pop_message(connection)) return DbusMessagePtr(raw);
    if (!dbus_connection_get_is_connected(connection)) return nullptr;
    const auto now = Clock::now();
    if (now >= until) return nullptr;
    int fd = -1;
    dbus_connection_get_socket(connection, &fd);
    pollfd p{fd,
             static_cast<short>(POLLIN |
                                (dbus_connection_has_messages_to_send(connection) ? POLLOUT : 0)),
             0};
    // Rounded up, and at least 1: with 0.4 ms left, rounding down would give 0 and the loop would
    // spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    if (poll(&p, 1, static_cast<int>(std::max<long long>(wait, 1))) < 0 && errno != EINTR) {
      return nullptr;
    }
    if (p.revents != 0 && !dbus_connection_read_write(connection, 0)) return nullptr;
  }
}

// A null request is allowed and comes back as Lost. front() is valid because exchange returns at
// least one answer per request.
DbusLink::Answer DbusLink::call(DbusMessagePtr request, int timeoutMs) {
  std::vector<DbusMessagePtr> one;
  one.push_back(std::move(request));
  return std::move(exchange(std::move(one), 1, timeoutMs).front());
}

std::vector<DbusLink::Answer> DbusLink::exchange(std::vector<DbusMessagePtr> requests, int window,
                                                 int timeoutMs) {
  DbusLink* self = this;
  return exchange(std::span<DbusLink* const>(&self, 1), std::move(requests), window, timeoutMs);
}

std::vector<DbusLink::Answer> DbusLink::exchange(std::span<DbusLink* const> links,
                                                 std::vector<DbusMessagePtr> requests, int window,
                                                 int timeoutMs, Clock::time_point until,
                                                 const Reader& reader) {
  std::vector<Answer> answers(requests.size());
  std::vector<InFlight> inFlight;
  std::vector<std::size_t> busy(links.size(), 0);  // unanswered requests per link
  // A window of zero or less counts as 1; otherwise nothing could ever be sent.
  const std::size_t limit = static_cast<std::size_t>(std::max(window, 1));
  std::size_t next = 0;

  // Marks everything not yet answered, in flight or unsent, with outcome.
  auto giveUp = [&](Outcome outcome) {
    for (const InFlight& f : inFlight) answers[f.index].outcome = outcome;
    for (; next < requests.size(); ++next) answers[next].outcome = outcome;
    inFlight.clear();
  };

  // Takes whatever has arrived on a link. Messages that answer no request of
  // ours (late replies to given-up requests, notices from a bus) are dropped.
  std::vector<DbusMessagePtr> more;
  auto collect = [&](std::size_t link) {
    DBusConnection* connection = links[link]->connection_.get();
    while (DBusMessage* raw = dbus_connection_pop_message(connection)) {
      DbusMessagePtr message(raw);
      int type = dbus_message_get_type(raw);
      if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) continue;
      dbus_uint32_t serial = dbus_message_get_reply_serial(raw);
      auto it = std::find_if(inFlight.begin(), inFlight.end(), [&](const InFlight& f) {
        return f.link == link && f.serial == serial;
      });
      if (it == inFlight.end()) continue;
      Answer& answer = answers[it->index];
      answer.outcome = type == DBUS_MESSAGE_TYPE_METHOD_RETURN ? Outcome::Reply : Outcome::Error;
      answer.message = std::move(message);
      --busy[link];
      // Copied out first, since erase invalidates it.
      std::size_t index = it->index;
      inFlight.erase(it);
      if (!reader) continue;
      // The reader sees replies and errors, not timeouts or losses. It must run before answers is
      // resized, which can move the element answer refers to. Follow-ups take the next indices:
      // with 3 requests so far, two more become 3 and 4.
      reader(index, answer, more);
      for (DbusMessagePtr& request : more) requests.push_back(std::move(request));
      more.clear();
      answers.resize(requests.size());
    }
  };

  // One dead link fails the whole batch before anything is sent.
  for (DbusLink* link : links) {
    if (!link->connected()) {
      giveUp(Outcome::Lost);
      return answers;
    }
  }
  if (links.empty()) {
    giveUp(Outcome::Lost);
    return answers;
  }

  std::vector<pollfd> fds(links.size());
  while (true) {
    if (Clock::now() >= until) {
      giveUp(Outcome::Timeout);
      break;
    }
    // Fill every link up to the window, taking turns.
    for (bool sent = true; sent && next < requests.size();) {
      sent = false;
      for (std::size_t l = 0; l < links.size() && next < requests.size(); ++l) {
        // With two links, a window of 2 and five requests, link 0 gets 0 and 2, link 1 gets 1 and
        // 3, and request 4 waits until a reply frees a place.
        if (busy[l] >= limit) continue;
        std::size_t index = next++;
        dbus_uint32_t serial = 0;
        DBusConnection* connection = links[l]->connection_.get();
        if (!requests[index] || !dbus_connection_send(connection, requests[index].get(), &serial)) {
          // Only this request fails; it takes no place in the window.
          answers[index].outcome = Outcome::Lost;
          continue;
        }
        ++links[l]->sent_;
        ++busy[l];
        sent = true;
        auto now = Clock::now();
        // The earlier of the two limits: with 500 ms left before until and a timeout of 2000 ms,
        // the deadline is until.
        auto deadline = until - now < std::chrono::milliseconds(timeoutMs)
                            ? until
                            : now + std::chrono::milliseconds(timeoutMs);
        inFlight.push_back({index, serial, deadline, l});
      }
    }
    // Must come before poll: replies libdbus has already read sit in its queue, where poll cannot
    // see them.
    for (std::size_t l = 0; l < links.size(); ++l) collect(l);
    if (inFlight.empty()) {
      // Unsent requests can remain here, for instance follow-ups the reader has just added, so the
      // loop goes round again.
      if (next >= requests.size()) break;
      continue;
    }

    auto now = Clock::now();
    auto earliest = std::min_element(inFlight.begin(), inFlight.end(),
                                     [](const InFlight& a, const InFlight& b) {
                                       return a.deadline < b.deadline;
                                     })
                        ->deadline;
    // One overdue request ends the batch on every link. Answers already collected keep their
    // outcome.
    if (now >= earliest) {
      giveUp(Outcome::Timeout);
      break;
    }
    // Wait for any link to become readable (or writable, with output queued).
    for (std::size_t l = 0; l < links.size(); ++l) {
      DBusConnection* connection = links[l]->connection_.get();
      int fd = -1;
      dbus_connection_get_socket(connection, &fd);
      fds[l] = {fd,
                static_cast<short>(
                    POLLIN | (dbus_connection_has_messages_to_send(connection) ? POLLOUT : 0)),
                0};
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count();
    if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 1))) < 0 &&
        errno != EINTR) {
      giveUp(Outcome::Lost);
      break;
    }
    bool lost = false;
    for (std::size_t l = 0; l < links.size(); ++l) {
      // After an interrupted poll revents are still 0, so the round does nothing and the deadlines
      // are checked again.
      if (fds[l].revents == 0) continue;
      // One non-blocking round of reading and writing on that connection.
      if (!dbus_connection_read_write(links[l]->connection_.get(), 0)) lost = true;
      // Runs even for a link that was just lost, and the remaining links still get their turn
      // before the batch gives up.
      collect(l);
    }
    if (lost) {
      // Replies that came in before a connection ended still count.
      giveUp(Outcome::Lost);
      break;
    }
  }
  return answers;
}

// Builds a call, or null when a name or the path is malformed; libdbus treats such arguments as a
// caller's programming error, so they are checked first. An empty destination leaves the field
// out, as suits a peer connection with no bus to route by it.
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
