// The bounded D-Bus calls against an in-process peer on a private socket:
// order of answers, errors, a peer that stops answering and one that hangs up.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/atspi/session.h"
#include "platform/dbus/link.h"

namespace {

constexpr int kTimeoutMs = 200;

// A peer served by its own thread. Method "Echo" returns its string
// argument, "Fail" an error; "Hang" is never answered, nor is anything after
// it; "Drop" closes the connection.
class TestPeer {
 public:
  // Everything is registered before the thread starts, so the callbacks made during setup cannot
  // run alongside serve(). If listening fails, address_ stays empty and no thread is started.
  TestPeer() {
    DbusErrorHolder error;
    server_ = dbus_server_listen("unix:tmpdir=/tmp", error.get());
    if (server_ == nullptr) return;
    dbus_server_set_new_connection_function(server_, &TestPeer::accepted, this, nullptr);
    dbus_server_set_watch_functions(server_, &TestPeer::addWatch, &TestPeer::removeWatch, nullptr,
                                    this, nullptr);
    char* address = dbus_server_get_address(server_);
    // The address is copied because libdbus allocated the text and wants it back through
    // dbus_free. It has to be asked for, since the library picks the socket's name inside /tmp.
    address_ = address;
    dbus_free(address);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestPeer() {
    // The thread must have ended before the connections are touched, because nothing locks the
    // lists. The server is disconnected before its last reference is dropped, as libdbus requires,
    // while watches_ still exists for removeWatch.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (DBusConnection* c : connections_) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
    if (server_ != nullptr) {
      dbus_server_disconnect(server_);
      dbus_server_unref(server_);
    }
  }

  const std::string& address() const { return address_; }
  int received() const { return received_; }

 private:
  static void accepted(DBusServer*, DBusConnection* connection, void* self) {
    // The server drops its own reference after this callback, so without this one the new
    // connection would be closed at once.
    dbus_connection_ref(connection);
    static_cast<TestPeer*>(self)->connections_.push_back(connection);
  }
  static dbus_bool_t addWatch(DBusWatch* watch, void* self) {
    static_cast<TestPeer*>(self)->watches_.push_back(watch);
    // FALSE would tell libdbus that memory ran out.
    return TRUE;
  }
  static void removeWatch(DBusWatch* watch, void* self) {
    auto& watches = static_cast<TestPeer*>(self)->watches_;
    std::erase(watches, watch);
  }

  void answer(DBusConnection* connection, DBusMessage* call) {
    ++received_;
    // hung_ is never reset, so one "Hang" silences the peer on all its connections. Later calls
    // are still read and counted, but get no answer.
    if (hung_ || dbus_message_is_method_call(call, "test.Peer", "Hang")) {
      hung_ = true;
      return;
    }
    if (dbus_message_is_method_call(call, "test.Peer", "Drop")) {
      dbus_connection_close(connection);
      return;
    }
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(call, "test.Peer", "Fail")) {
      reply = dbus_message_new_error(call, DBUS_ERROR_FAILED, "asked to fail");
    } else {
      reply = dbus_message_new_method_return(call);
      // text points into the call's own memory and is copied into the reply while the call is
      // still held. If the argument is not a string, the empty text is echoed.
      const char* text = "";
      dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
      dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    }
    // This only queues the reply; serve() flushes it after the connection's calls have been
    // handled.
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
  }

  void serve() {
    while (!stop_) {
      // Both lists are built anew each round, since handling a watch can accept a connection or
      // change watches_. The server's descriptors go in first, so fds[i] belongs to watches[i] for
      // each i below watches.size().
      std::vector<pollfd> fds;
      std::vector<DBusWatch*> watches;
      for (DBusWatch* watch : watches_) {
        if (!dbus_watch_get_enabled(watch)) continue;
        fds.push_back({dbus_watch_get_unix_fd(watch), POLLIN, 0});
        watches.push_back(watch);
      }
      for (DBusConnection* c : connections_) {
        int fd = -1;
        // These descriptors only wake the poll. Their results are not looked at, because every
        // connection is read without blocking further down.
        if (dbus_connection_get_socket(c, &fd)) fds.push_back({fd, POLLIN, 0});
      }
      // The 20 ms limit bounds how long the destructor waits for stop_ to be noticed when no
      // traffic arrives.
      poll(fds.data(), fds.size(), 20);
      for (std::size_t i = 0; i < watches.size(); ++i) {
        if (fds[i].revents != 0) dbus_watch_handle(watches[i], DBUS_WATCH_READABLE);
      }
      for (DBusConnection* c : connections_) {
        if (!dbus_connection_get_is_connected(c)) continue;
        dbus_connection_read_write(c, 0);
        // One read can bring in several messages, so the queue is emptied before the next poll;
        // messages already taken off the socket would not wake it.
        while (DBusMessage* message = dbus_connection_pop_message(c)) {
          if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(c, message);
          dbus_message_unref(message);
        }
        // Asked again because "Drop" may have closed the connection in the loop above.
        if (dbus_connection_get_is_connected(c)) dbus_connection_flush(c);
      }
    }
  }

  DBusServer* server_ = nullptr;
  std::string address_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
  bool hung_ = false;
  std::vector<DBusWatch*> watches_;           // the peer thread's after start
  std::vector<DBusConnection*> connections_;  // the peer thread's after start
};

// The destination is empty because the link talks straight to the peer, with no bus daemon in
// between to route by name. The text is appended for every method, though only "Echo" reads it.
DbusMessagePtr request(const char* method, const std::string& text = "") {
  DbusMessagePtr message = dbusMethodCall("", "/test", "test.Peer", method);
  const char* argument = text.c_str();
  dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
  return message;
}

// "n" and the number. Appended rather than written as "n" + std::to_string(i):
// gcc 12 at -O3 reports a false -Wrestrict inside std::string for that form.
std::string numbered(int i) {
  std::string text = "n";
  text.append(std::to_string(i));
  return text;
}

std::string echoed(const DbusLink::Answer& answer) {
  const char* text = nullptr;
  if (answer.outcome != DbusLink::Outcome::Reply ||
      !dbus_message_get_args(answer.message.get(), nullptr, DBUS_TYPE_STRING, &text,
                             DBUS_TYPE_INVALID)) {
    return "<none>";
  }
  return text;
}

TEST(AtspiDbusLinkTest, AnswersComeInRequestOrderWithManyInFlight) {
  TestPeer peer;
  ASSERT_FALSE(peer.address().empty());
  std::vector<std::unique_ptr<DbusLink>> owned;
  std::vector<DbusLink*> links;
  for (int i = 0; i < 3; ++i) {
    owned.push_back(DbusLink::open(peer.address(), false, kTimeoutMs));
    ASSERT_NE(owned.back(), nullptr);
    links.push_back(owned.back().get());
  }
  // The same requests run over one link and then over all three, so the order of the answers must
  // not depend on how the work was spread.
  for (std::size_t count : {std::size_t{1}, std::size_t{3}}) {
    std::vector<DbusMessagePtr> requests;
    for (int i = 0; i < 100; ++i) requests.push_back(request("Echo", numbered(i)));
    requests[40] = request("Fail");
    requests[41] = nullptr;  // a request that could not be made
    auto answers = DbusLink::exchange(std::span(links).first(count), std::move(requests), 8, 2000);
    ASSERT_EQ(answers.size(), 100u);
    // The two failures keep their own places and shift nothing: answer 42 still belongs to request
    // 42. A null request counts as Lost, whereas an error reply from the peer counts as Error.
    for (int i = 0; i < 100; ++i) {
      if (i == 40) {
        EXPECT_EQ(answers[i].outcome, DbusLink::Outcome::Error);
      } else if (i == 41) {
        EXPECT_EQ(answers[i].outcome, DbusLink::Outcome::Lost);
      } else {
        EXPECT_EQ(echoed(answers[i]), numbered(i)) << i;
      }
    }
  }
}

TEST(AtspiDbusLinkTest, APeerThatStopsAnsweringCostsOneTimeoutAndIsNotAskedFurther) {
  TestPeer peer;
  auto link = DbusLink::open(peer.address(), false, kTimeoutMs);
  ASSERT_NE(link, nullptr);
  std::vector<DbusMessagePtr> requests;
  requests.push_back(request("Echo", "first"));
  requests.push_back(request("Hang"));
  for (int i = 0; i < 20; ++i) requests.push_back(request("Echo", "later"));
  auto answers = link->exchange(std::move(requests), 1, kTimeoutMs);
  EXPECT_EQ(echoed(answers[0]), "first");
  // Covers the request that hung and the 20 behind it, which report Timeout without having been
  // sent.
  for (std::size_t i = 1; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].outcome, DbusLink::Outcome::Timeout) << i;
  }
  // One at a time: nothing went out after the request that hung.
  EXPECT_EQ(link->sent(), 2u);

  // A session remembers the silence: no more requests to that app.
  auto shared = std::shared_ptr<DbusLink>(std::move(link));
  AtspiSession session(shared, kTimeoutMs, 8);
  auto first = session.askOne(":1.9", request("Hang"));
  EXPECT_EQ(first.outcome, DbusLink::Outcome::Timeout);
  EXPECT_FALSE(session.answering(":1.9"));
  // Taken after the request that hung, so the five below must leave it as it is.
  std::uint64_t sent = shared->sent();
  std::vector<DbusMessagePtr> more;
  for (int i = 0; i < 5; ++i) more.push_back(request("Echo", "x"));
  for (const auto& answer : session.ask(":1.9", std::move(more))) {
    EXPECT_EQ(answer.outcome, DbusLink::Outcome::Timeout);
  }
  EXPECT_EQ(shared->sent(), sent);
  // Silence is remembered by name: ":1.10" still counts as answering, although the link and the
  // peer behind it are the same.
  EXPECT_TRUE(session.answering(":1.10"));
}

TEST(AtspiDbusLinkTest, APeerThatHangsUpLosesWhatIsOutstanding) {
  TestPeer peer;
  // Five seconds, far more than the peer needs to close the connection, so a Lost answer comes
  // from the hang-up and not from a timeout.
  auto link = DbusLink::open(peer.address(), false, 5000);
  ASSERT_NE(link, nullptr);
  std::vector<DbusMessagePtr> requests;
  requests.push_back(request("Echo", "before"));
  requests.push_back(request("Drop"));
  requests.push_back(request("Echo", "after"));
  auto answers = link->exchange(std::move(requests), 1, 5000);
  EXPECT_EQ(echoed(answers[0]), "before");
  EXPECT_EQ(answers[1].outcome, DbusLink::Outcome::Lost);
  EXPECT_EQ(answers[2].outcome, DbusLink::Outcome::Lost);
  EXPECT_FALSE(link->connected());
  // Later calls on the dead link fail at once.
  EXPECT_EQ(link->call(request("Echo", "again"), 5000).outcome, DbusLink::Outcome::Lost);
}

// An answer can lead to more requests in the same exchange: they are sent
// at once, and their answers come after the others', in the order asked.
TEST(AtspiDbusLinkTest, AnAnswerCanLeadToMoreRequestsInTheSameExchange) {
  TestPeer peer;
  auto first = DbusLink::open(peer.address(), false, kTimeoutMs);
  auto second = DbusLink::open(peer.address(), false, kTimeoutMs);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  DbusLink* links[] = {first.get(), second.get()};
  // Room for the three first requests and the three that their answers lead to.
  std::vector<std::string> read(6);
  std::vector<std::string> chained;
  auto reader = [&](std::size_t index, DbusLink::Answer& answer,
                    std::vector<DbusMessagePtr>& more) {
    ASSERT_LT(index, read.size());
    read[index] = echoed(answer);
    // Only answers beginning with "n" lead to another request. "n1" asks for "m1", and "m1" asks
    // for nothing more, so the chain ends after one step.
    if (read[index].starts_with("n")) {
      chained.push_back("m" + read[index].substr(1));
      more.push_back(request("Echo", chained.back()));
    }
  };
  std::vector<DbusMessagePtr> requests;
  for (int i = 0; i < 3; ++i) requests.push_back(request("Echo", "n" + std::to_string(i)));
  // One request at a time on each of two links, with no overall deadline.
  auto answers = DbusLink::exchange(links, std::move(requests), 1, 2000,
                                    DbusLink::Clock::time_point::max(), reader);
  ASSERT_EQ(answers.size(), 6u);
  ASSERT_EQ(chained.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read[i], "n" + std::to_string(i));
    // Compared with chained and not with fixed names, since answers over two links may arrive in
    // another order than they were asked for.
    EXPECT_EQ(read[3 + i], chained[i]);  // in the order their causes arrived
    EXPECT_EQ(echoed(answers[3 + i]), chained[i]);
  }
  // Only the sum is fixed; the test does not depend on which link carried which request.
  EXPECT_EQ(first->sent() + second->sent(), 6u);
}

// Past a request's deadline nothing more is sent; answers that came in are
// handed to the reader as they arrive.
TEST(AtspiDbusLinkTest, NothingIsSentPastTheDeadline) {
  TestPeer peer;
  auto link = DbusLink::open(peer.address(), false, kTimeoutMs);
  ASSERT_NE(link, nullptr);
  DbusLink* links[] = {link.get()};
  std::vector<std::size_t> read;
  auto reader = [&](std::size_t index, DbusLink::Answer& answer, std::vector<DbusMessagePtr>&) {
    EXPECT_EQ(echoed(answer), "n" + std::to_string(index));
    // The reader may release a message as soon as it has read it. The returned answers then still
    // say Reply but hold no message, so only their outcome is checked below.
    answer.message.reset();
    read.push_back(index);
  };
  std::vector<DbusMessagePtr> requests;
  for (int i = 0; i < 3; ++i) requests.push_back(request("Echo", "n" + std::to_string(i)));
  auto answers = DbusLink::exchange(links, std::move(requests), 8, 2000,
                                    DbusLink::Clock::time_point::max(), reader);
  EXPECT_EQ(read, (std::vector<std::size_t>{0, 1, 2}));
  for (const auto& answer : answers) EXPECT_EQ(answer.outcome, DbusLink::Outcome::Reply);

  std::vector<DbusMessagePtr> late;
  for (int i = 0; i < 3; ++i) late.push_back(request("Echo", "late"));
  // The deadline has already been reached when the exchange begins, so all three time out and the
  // count stays at the 3 of the first exchange.
  answers = DbusLink::exchange(links, std::move(late), 8, 2000, DbusLink::Clock::now());
  for (const auto& answer : answers) EXPECT_EQ(answer.outcome, DbusLink::Outcome::Timeout);
  EXPECT_EQ(link->sent(), 3u);

  // A session past its deadline takes every app as not answering.
  AtspiSession session(std::shared_ptr<DbusLink>(std::move(link)), kTimeoutMs, 8,
                       DbusLink::Clock::now());
  EXPECT_EQ(session.askOne(":1.4", request("Echo", "x")).outcome, DbusLink::Outcome::Timeout);
  EXPECT_FALSE(session.answering(":1.4"));
  // The time left stops at 0 and does not turn negative, even though the deadline has passed.
  EXPECT_EQ(session.timeoutMs(), 0);
  // Read through the session, because the link was moved into it and the local pointer is now
  // null.
  EXPECT_EQ(session.bus().sent(), 3u);
}

// An empty address, a well-formed one with no socket behind it and a text that is no address all
// give a null link, so callers have a single failure to check for.
TEST(AtspiDbusLinkTest, NoConnectionWithoutAPeer) {
  EXPECT_EQ(DbusLink::open("", false, kTimeoutMs), nullptr);
  EXPECT_EQ(DbusLink::open("unix:path=/nonexistent/socket", false, kTimeoutMs), nullptr);
  EXPECT_EQ(DbusLink::open("not an address", true, kTimeoutMs), nullptr);
}

}  // namespace
