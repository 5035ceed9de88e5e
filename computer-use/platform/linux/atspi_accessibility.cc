/*
 * Answers accessibility queries about Linux apps over AT-SPI on D-Bus. A query starts at
 * application(), which finds a process among the registry's children and returns an element tied
 * to a new session. Attribute and action reads then go through that session: while a bulk walk is
 * attached to it, what the walk fetched is used first, and otherwise the app is asked. The bus
 * link is opened on first need and replaced once it has dropped. Waits made here are cut to the
 * deadline, so setDeadline must come before the calls it is to bound.
 */
#include "platform/linux/atspi_accessibility.h"

#include "platform/linux/atspi_bus_address.h"
#include "platform/linux/atspi_names.h"
#include "platform/linux/atspi_reads.h"
#include "platform/linux/atspi_session.h"
#include "platform/linux/atspi_walk.h"
#include "platform/linux/dbus_link.h"
#include "platform/linux/linux_platform.h"

namespace {

// An empty reference or another adapter's element gives null, so callers test the result before
// using it.
const AtspiElement* atspi(const ElementRef& element) {
  return dynamic_cast<const AtspiElement*>(element.get());
}

// Keeps a failed read apart from an empty one: no list gives an empty value, while a list of zero
// refs gives a value holding zero elements.
AttrValue elements(const std::shared_ptr<AtspiSession>& session,
                   const std::optional<std::vector<AtspiRef>>& refs) {
  if (!refs) return {};
  std::vector<ElementRef> out;
  out.reserve(refs->size());
  for (const AtspiRef& ref : *refs) out.push_back(std::make_shared<AtspiElement>(session, ref));
  return out;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility() : AtspiAccessibility(Options{}) {}

AtspiAccessibility::AtspiAccessibility(Options options) : options_(options) {}

AtspiAccessibility::~AtspiAccessibility() = default;

void AtspiAccessibility::setDeadline(std::chrono::steady_clock::time_point deadline) {
  deadline_ = deadline;
}

// The smaller of the configured timeout and the time left, and 0 once the deadline has passed.
// Time left is rounded up, so with a 500 ms option 120.3 ms left gives 121, and 0.2 ms gives 1
// rather than 0. Comparing durations before the cast keeps a far-off deadline from overflowing
// int.
int AtspiAccessibility::timeoutMs() const {
  auto now = std::chrono::steady_clock::now();
  if (now >= deadline_) return 0;
  if (deadline_ - now >= std::chrono::milliseconds(options_.timeoutMs)) return options_.timeoutMs;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count());
}

std::shared_ptr<DbusLink> AtspiAccessibility::bus() {
  if (bus_ && bus_->connected()) return bus_;
  // The count of a dropped link is saved before the link goes, or busMessages() would fall back
  // after a reconnect.
  if (bus_) closedMessages_ += bus_->sent();
  bus_.reset();
  if (timeoutMs() <= 0) return nullptr;
  std::string address = AtspiBus::accessibilityAddress(timeoutMs());
  // Finding the address may itself have used up the time, so the timeout is worked out again
  // before connecting. A failed open leaves bus_ null, and the next call tries afresh.
  if (address.empty() || timeoutMs() <= 0) return nullptr;
  bus_ = DbusLink::open(address, true, timeoutMs());
  return bus_;
}

std::uint64_t AtspiAccessibility::busMessages() const {
  return closedMessages_ + (bus_ ? bus_->sent() : 0);
}

bool AtspiAccessibility::trusted() {
  auto link = bus();
  if (!link) return false;
  int timeout = timeoutMs();
  if (timeout <= 0) return false;
  // An error reply counts as no, just as silence does: the registry has to answer the ping
  // properly.
  return link->call(AtspiWire::registryPing(), timeout).outcome == DbusLink::Outcome::Reply;
}

void AtspiAccessibility::promptTrust() {
  if (int timeout = timeoutMs(); timeout > 0) AtspiBus::enable(timeout);
}

ElementRef AtspiAccessibility::application(std::int32_t pid) {
  // Stands for an app that was not found. Having no session, it makes attribute(), actionNames()
  // and beginWalk() return empty results, so callers need no null check.
  auto missing = std::make_shared<AtspiElement>(nullptr, AtspiRef{});
  auto link = bus();
  if (!link || pid <= 0) return missing;
  auto session =
      std::make_shared<AtspiSession>(link, options_.timeoutMs, options_.window, deadline_);

  // The desktop's children are the apps; the bus knows each one's process.
  auto apps = AtspiWire::references(
      AtspiRead::reply(session->askOne(AtspiWire::registryName, AtspiWire::registryChildren())));
  if (!apps) return missing;
  std::vector<DbusMessagePtr> requests;
  for (const AtspiRef& app : *apps) requests.push_back(AtspiWire::processId(app.bus));
  // Asked as one batch; answers[i] belongs to (*apps)[i], so the two lists must stay in step. An
  // app whose process could not be read is passed over below, and the first match wins.
  auto answers = session->ask(DBUS_SERVICE_DBUS, std::move(requests));
  for (std::size_t i = 0; i < apps->size(); ++i) {
    auto owner = AtspiWire::uint32(AtspiRead::reply(answers[i]));
    if (owner && *owner == static_cast<std::uint32_t>(pid)) {
      return std::make_shared<AtspiElement>(session, (*apps)[i]);
    }
  }
  return missing;
}

AttrValue AtspiAccessibility::attribute(const ElementRef& element, Attr attr) {
  const AtspiElement* e = atspi(element);
  if (e == nullptr || !e->session) return {};
  const auto& session = e->session;
  // Windows goes past the walk to a live read. A fetched node settles the other attributes even
  // where a fact is missing, but its children count only when childrenKnown is set; otherwise they
  // are read live below.
  if (session->walk != nullptr && attr != Attr::Windows) {
    if (const AtspiWalk::Entry* fetched = session->walk->find(e->ref)) {
      if (attr != Attr::Children) return AtspiAttributes::nodeAttribute(fetched->node, attr);
      if (fetched->childrenKnown) return elements(session, fetched->node.children);
    }
  }
  switch (attr) {
    case Attr::Windows:
      return elements(session, AtspiRead::windows(*session, e->ref));
    case Attr::Children:
      return elements(session, AtspiRead::children(*session, e->ref));
    default: {
      AtspiNode node;
      AtspiRead::forAttribute(*session, e->ref, attr, node);
      return AtspiAttributes::nodeAttribute(node, attr);
    }
  }
}

std::optional<std::vector<std::string>> AtspiAccessibility::actionNames(const ElementRef& element) {
  const AtspiElement* e = atspi(element);
  if (e == nullptr || !e->session) return std::nullopt;
  std::optional<std::vector<std::string>> names;
  const AtspiWalk::Entry* fetched =
      e->session->walk != nullptr ? e->session->walk->find(e->ref) : nullptr;
  if (fetched != nullptr) {
    // A fetched node without actions gives no names; the app is not asked a second time.
    names = fetched->node.actions;
  } else {
    names = AtspiRead::actions(*e->session, e->ref);
  }
  if (!names) return std::nullopt;
  return AtspiNames::mapActions(*names);
}

std::unique_ptr<WalkScope> AtspiAccessibility::beginWalk(const ElementRef& window,
                                                         std::int64_t maxNodes, int maxDepth) {
  const AtspiElement* e = atspi(window);
  // A session carries one walk at a time, so a nested call gets null and the outer walk stays in
  // place.
  if (!options_.bulk || e == nullptr || !e->session || e->session->walk != nullptr) {
    return nullptr;
  }
  auto walk = AtspiWalk::begin(e->session, e->ref, maxNodes, maxDepth);
  if (walk) lastWalk_ = walk->stats();
  return walk;
}

std::unique_ptr<Accessibility> makeLinuxAccessibility() {
  return std::make_unique<AtspiAccessibility>();
}
