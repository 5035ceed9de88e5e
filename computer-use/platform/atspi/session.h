#pragma once
// What one request knows of the accessibility bus, and the elements it hands
// out.
//
// application() starts a new session for every request; the elements it
// gives (and their children) share it. Within a session, an app that let a
// call time out is taken as not answering: its reads are absent at once, so
// a hung or stopped app costs one timeout per request, not one per read.
// Nothing in a session outlives the request's elements.
//
// A session may end at a deadline (the request's): no call waits past it,
// and once it has passed every app is taken as not answering.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/peer_pool.h"
#include "platform/atspi/toolkit.h"
#include "platform/atspi/wire.h"
#include "platform/dbus/link.h"
#include "platform/x11/client_origin.h"

class AtspiWalk;

class AtspiSession {
 public:
  using Clock = DbusLink::Clock;

  // timeoutMs bounds every call; window is how many calls may be in flight.
  AtspiSession(std::shared_ptr<DbusLink> bus, int timeoutMs, int window,
               Clock::time_point deadline = Clock::time_point::max());

  // Sends requests addressed to app over links (the accessibility bus when
  // none), window at a time on each (0: the session's window). When app does
  // not answer, the requests are not sent and their answers are timeouts; a
  // timeout marks app as not answering.
  std::vector<DbusLink::Answer> ask(const std::string& app, std::vector<DbusMessagePtr> requests,
                                    std::span<DbusLink* const> links = {},
                                    const DbusLink::Reader& reader = {}, int window = 0);
  // One request, over the first of links (or the bus).
  DbusLink::Answer askOne(const std::string& app, DbusMessagePtr request,
                          std::span<DbusLink* const> links = {});

  // The quirks of the app's toolkit, asked once per session; none when the
  // app does not say.
  AtspiQuirks quirks(const std::string& app);

  [[nodiscard]] bool answering(const std::string& app) const;
  void markSilent(const std::string& app);

  [[nodiscard]] DbusLink& bus() { return *bus_; }
  // The per-call timeout, cut to the time left before the deadline.
  [[nodiscard]] int timeoutMs() const;
  [[nodiscard]] bool pastDeadline() const { return Clock::now() >= deadline_; }
  [[nodiscard]] Clock::time_point deadline() const { return deadline_; }
  // An earlier end for calls, which leaves apps answering once it passes
  // (a bulk fetch stops there, so that the rest of the request can use
  // what it fetched); max: none.
  void setCutoff(Clock::time_point cutoff) { cutoff_ = cutoff; }
  [[nodiscard]] bool pastCutoff() const { return Clock::now() >= cutoff_; }
  [[nodiscard]] int window() const { return window_; }

  // The walk scope alive now, if any; it registers and unregisters itself.
  AtspiWalk* walk = nullptr;
  // Where walks keep apps' own connections for the next request; none: each
  // walk opens its own.
  std::shared_ptr<AtspiPeerPool> peers;

 private:
  std::shared_ptr<DbusLink> bus_;
  int timeoutMs_;
  int window_;
  Clock::time_point deadline_;
  Clock::time_point cutoff_ = Clock::time_point::max();
  std::vector<std::string> silent_;
  std::vector<std::pair<std::string, AtspiQuirks>> quirks_;
};

// What the elements of one window share within a request: the app's process,
// which children count, and the window's place on the X11 screen, found once
// when first needed.
struct AtspiWindowContext {
  std::int32_t pid = 0;
  AtspiRef window;                // empty for the application element
  std::optional<int> childState;  // SHOWING or VISIBLE, once known
  bool screenLooked = false;
  std::optional<X11ClientWindow> screen;
  // Where the window's own origin is inside that client area (GTK 4).
  std::pair<std::int32_t, std::int32_t> inset{0, 0};
};

// An accessible object of some app, read through its request's session.
class AtspiElement final : public Element {
 public:
  // A null session gives an element whose every read is absent.
  AtspiElement(std::shared_ptr<AtspiSession> session, AtspiRef ref,
               std::shared_ptr<AtspiWindowContext> context = nullptr)
      : session(std::move(session)), ref(std::move(ref)), context(std::move(context)) {}

  const std::shared_ptr<AtspiSession> session;
  const AtspiRef ref;
  const std::shared_ptr<AtspiWindowContext> context;
};
