#pragma once
// One private D-Bus connection on which every call is bounded in time.
//
// Calls are sent and their replies read on the calling thread, without a main
// loop and without threads: requests go out with dbus_connection_send and the
// replies are matched by serial. A batch may keep several requests in flight
// (the peer still answers them one by one, but the round trips overlap).
// Every request waits at most the timeout after it was sent; when one times
// out, the peer is taken as not answering and the rest of the batch is given
// up at once, so a hung peer costs one timeout per batch, not one per request.
//
// Only the thread that uses a link touches it; nothing here is shared.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dbus/address.h"
#include "platform/dbus/handles.h"

class DbusLink {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Outcome {
    Reply,    // a method return
    Error,    // an error reply
    Timeout,  // no answer in time (or given up after another request's timeout)
    Lost,     // not sent, or the connection ended
  };
  struct Answer {
    Outcome outcome = Outcome::Lost;
    DbusMessagePtr message;  // the reply or error, when one came
  };
  // Called with each reply or error as it arrives (by request index); it may
  // take the message, so that large answers need not wait for the batch. It
  // may add to `more` requests that the answer leads to: they are sent after
  // the others, within the same exchange, and answered after them in order,
  // so that they need not wait for the whole batch either.
  using Reader = std::function<void(std::size_t, Answer&, std::vector<DbusMessagePtr>& more)>;

  // Connects to address. With messageBus, also registers with the bus (Hello)
  // within timeoutMs. Null when the connection cannot be made.
  static std::unique_ptr<DbusLink> open(const std::string& address, bool messageBus, int timeoutMs);

  explicit DbusLink(DbusConnectionPtr connection);
  ~DbusLink();
  DbusLink(const DbusLink&) = delete;
  DbusLink& operator=(const DbusLink&) = delete;

  [[nodiscard]] bool connected() const;
  // The process at the other end of the connection's socket.
  [[nodiscard]] std::optional<DbusAddress::PeerCredentials> peer() const;

  // Sends requests with at most `window` unanswered at a time; answers in
  // request order. A null request gives Lost without being sent.
  std::vector<Answer> exchange(std::vector<DbusMessagePtr> requests, int window, int timeoutMs);
  Answer call(DbusMessagePtr request, int timeoutMs);

  // The same spread over several connections to one peer, `window` at a time
  // on each. A peer that serves one message per connection on each turn of
  // its main loop (as GLib-based apps do) then answers several at a turn.
  // Nothing is sent, nor waited for, after until.
  static std::vector<Answer> exchange(std::span<DbusLink* const> links,
                                      std::vector<DbusMessagePtr> requests, int window,
                                      int timeoutMs,
                                      Clock::time_point until = Clock::time_point::max(),
                                      const Reader& reader = {});

  // This connection's unique name on the message bus; empty on a peer
  // connection.
  [[nodiscard]] std::string uniqueName() const;

  // Queues a message without waiting for an answer; its serial, or none when
  // it could not be queued.
  std::optional<dbus_uint32_t> send(DBusMessage* message);
  // The next message that arrives (of any type: calls to this connection,
  // replies, errors, signals), sending what is queued meanwhile; null when
  // none came by until or the connection ended.
  DbusMessagePtr receive(Clock::time_point until);

  // How many requests this link has sent.
  [[nodiscard]] std::uint64_t sent() const { return sent_; }

 private:
  DbusConnectionPtr connection_;
  std::uint64_t sent_ = 0;
};

// A method call message, or null when the destination, path or names are not
// valid (they often come from other processes, and libdbus aborts on invalid
// ones). An empty destination leaves the field out, as on a peer connection.
[[nodiscard]] DbusMessagePtr dbusMethodCall(const std::string& destination, const std::string& path,
                                            const char* interface, const char* method);
