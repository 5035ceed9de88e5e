#pragma once
// One admitted connection: the hello with the launch token, then one JSON
// request per line and one reply per line, in order. Runs on the accept
// thread; the only state shared with other threads is `served`.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/code_identity.h"
#include "platform/system_facts.h"

// Answers one request: the method's result built in allocator. Throws
// InspectError for refusals the client reads by code; anything else it throws
// is answered with its description and no code.
using RequestHandler = std::function<Json::Value(std::string_view method, const Json::Value& params,
                                                 Json::Allocator& allocator)>;

// Asked when the hello arrives, before it is answered: nothing when the peer
// admitted at accept still passes the same checks, else the reason it does
// not (for the log).
using PeerRecheck = std::function<std::optional<std::string>()>;

// What every session of a server shares. Outlives the sessions.
struct SessionSetup {
  std::string_view token;     // the launch's 32-byte token
  std::atomic<bool>& served;  // set once a hello succeeds; never read here
  SystemFacts& system;        // the version in the hello reply
  CodeIdentity& identity;     // the team in the hello reply
  RequestHandler handle;
};

class Session {
 public:
  static constexpr std::size_t readSize = 65536;
  // More pending bytes than this without a newline end the session.
  static constexpr std::size_t pendingLimit = 1048576;

  // Replies go to fd, which the session neither reads (except in run) nor
  // closes. recheck, when given, decides with the token whether the hello
  // succeeds.
  Session(int fd, const SessionSetup& setup, PeerRecheck recheck = {});

  // Reads from the connection until the client closes its side, a read fails
  // or the session ends otherwise. Returns whether a hello succeeded.
  bool run();

  // Takes bytes as one read delivered them. Returns false once the session
  // has ended; it must not be fed again then.
  bool receive(std::string_view bytes);

  [[nodiscard]] bool greeted() const { return greeted_; }

 private:
  enum class Next { goOn, end };

  Next handleLine(std::string_view line);
  Next hello(const Json::Value& message);
  void request(const Json::Value& message);

  int fd_;
  const SessionSetup& setup_;
  PeerRecheck recheck_;
  std::string pending_;
  bool greeted_ = false;
};
