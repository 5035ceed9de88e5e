/*
 * Answers accessibility reads on Linux by asking the AT-SPI bus and, where the toolkit's answer
 * falls short, the window system. An application lookup opens or reuses the bus link and creates a
 * session; the windows and children read from it carry that session on. Each window gets a
 * context, shared by the elements below it, which caches the window's place on screen and the
 * state used to pick children. While a walk is active, reads are answered from its fetched entries
 * where it has them, otherwise by calls on the bus. The deadline limits how long new calls may
 * wait.
 */
#include "platform/atspi/accessibility.h"

#include <atspi/atspi.h>

#include "platform/atspi/bus_address.h"
#include "platform/atspi/names.h"
#include "platform/atspi/peer_pool.h"
#include "platform/atspi/reads.h"
#include "platform/atspi/session.h"
#include "platform/atspi/walk.h"
#include "platform/dbus/link.h"
#include "platform/x11/window_state.h"

namespace {

// Null for an empty reference as well as for an element of another adapter; callers treat both as
// absent.
const AtspiElement* atspi(const ElementRef& element) {
  return dynamic_cast<const AtspiElement*>(element.get());
}

// Elements that share the context (children of one window), or each a window
// of its own (the windows of an app).
AttrValue elements(const std::shared_ptr<AtspiSession>& session,
                   const std::optional<std::vector<AtspiRef>>& refs,
                   const std::shared_ptr<AtspiWindowContext>& context, bool windows) {
  // An unreadable list is absent, whereas a list that was read and is empty still comes back as an
  // empty vector.
  if (!refs) return {};
  std::vector<ElementRef> out;
  out.reserve(refs->size());
  for (const AtspiRef& ref : *refs) {
    auto shared = context;
    // Children keep the parent's context, so a lookup made for one serves the whole window. A
    // window must have a fresh one, or it would inherit another window's cached position; only the
    // pid carries over.
    if (windows) {
      shared = std::make_shared<AtspiWindowContext>();
      shared->pid = context ? context->pid : 0;
      shared->window = ref;
    }
    out.push_back(std::make_shared<AtspiElement>(session, ref, std::move(shared)));
  }
  return out;
}

// Minimised as the window manager says (the toolkit's flag is the fallback):
// the window of the element's process with the element's title.
// x11Title gives the X11 title of the element's window, for a window whose
// accessible name is empty (it then picks the X11 window among the app's).
template <typename X11Title>
std::optional<bool> x11Minimised(const AtspiElement& e, X11Title x11Title) {
  auto pid = AtspiWire::uint32(
      AtspiRead::reply(e.session->askOne(DBUS_SERVICE_DBUS, AtspiWire::processId(e.ref.bus))));
  // Without a usable pid there is no X11 window to look for, and the caller falls back to the
  // toolkit's own state.
  if (!pid || *pid == 0 || *pid > INT32_MAX) return std::nullopt;
  AtspiNode node;
  AtspiRead::forAttribute(*e.session, e.ref, Attr::Title, node);
  // Only a name that was read and is empty is replaced; a name that could not be read stays
  // absent.
  if (node.name && node.name->empty()) node.name = x11Title();
  return X11WindowState::minimised(static_cast<std::int32_t>(*pid), node.name);
}

// False for an application element too, since its context names no window.
bool isWindow(const AtspiElement& e) { return e.context && e.context->window == e.ref; }

}  // namespace

AtspiAccessibility::AtspiAccessibility() : AtspiAccessibility(Options{}) {}

AtspiAccessibility::AtspiAccessibility(Options options)
    : options_(options), peers_(std::make_shared<AtspiPeerPool>()) {}

AtspiAccessibility::~AtspiAccessibility() = default;

void AtspiAccessibility::setDeadline(std::chrono::steady_clock::time_point deadline) {
  deadline_ = deadline;
}

// The wait allowed for one call: the configured timeout or what is left until the deadline,
// whichever is shorter. Rounding up keeps 0 for a deadline that has passed: 0.4 ms left gives 1.
// Comparing before converting keeps a far-off deadline from overflowing the int.
int AtspiAccessibility::timeoutMs() const {
  auto now = std::chrono::steady_clock::now();
  if (now >= deadline_) return 0;
  if (deadline_ - now >= std::chrono::milliseconds(options_.timeoutMs)) return options_.timeoutMs;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count());
}

// Hands out the live link, or replaces a dropped one. The old link's message count is saved before
// it is released, and the caches keyed by bus names go with it. Null when time has run out or no
// bus can be reached, so callers must check.
std::shared_ptr<DbusLink> AtspiAccessibility::bus() {
  if (bus_ && bus_->connected()) return bus_;
  if (bus_) closedMessages_ += bus_->sent();
  bus_.reset();
  peers_->clear();  // the apps' names were the old bus's
  owners_.clear();
  if (timeoutMs() <= 0) return nullptr;
  std::string address = AtspiBus::accessibilityAddress(timeoutMs());
  // Looking up the address may itself have used up the remaining time, hence the second test.
  if (address.empty() || timeoutMs() <= 0) return nullptr;
  bus_ = DbusLink::open(address, true, timeoutMs());
  return bus_;
}

std::uint64_t AtspiAccessibility::busMessages() const {
  // Sums over reconnections: 40 messages on a closed link and 5 on the present one give 45.
  return closedMessages_ + (bus_ ? bus_->sent() : 0);
}

bool AtspiAccessibility::trusted() {
  auto link = bus();
  if (!link) return false;
  int timeout = timeoutMs();
  if (timeout <= 0) return false;
  // Being able to talk to the registry counts as permission; an error or a timeout means no.
  return link->call(AtspiWire::registryPing(), timeout).outcome == DbusLink::Outcome::Reply;
}

void AtspiAccessibility::promptTrust() {
  if (int timeout = timeoutMs(); timeout > 0) AtspiBus::enable(timeout);
}

ElementRef AtspiAccessibility::application(std::int32_t pid) {
  // Stands in for every failure below. Its null session makes attribute and actionNames return
  // absent at once, which keeps the promise that the result is never null.
  auto missing = std::make_shared<AtspiElement>(nullptr, AtspiRef{});
  auto link = bus();
  if (!link || pid <= 0) return missing;
  auto session =
      std::make_shared<AtspiSession>(link, options_.timeoutMs, options_.window, deadline_);
  session->peers = peers_;

  // The desktop's children are the apps; the bus knows each one's process.
  auto apps = AtspiWire::references(
      AtspiRead::reply(session->askOne(AtspiWire::registryName, AtspiWire::registryChildren())));
  if (!apps) return missing;
  std::vector<std::uint32_t> pids = owners(*session, *apps);
  for (std::size_t i = 0; i < apps->size(); ++i) {
    // The pids run parallel to the apps, and the first match wins. An app whose owner is unknown
    // has 0, which cannot match because pid is above zero here.
    if (pids[i] == static_cast<std::uint32_t>(pid)) {
      auto context = std::make_shared<AtspiWindowContext>();
      context->pid = pid;
      return std::make_shared<AtspiElement>(session, (*apps)[i], std::move(context));
    }
  }
  return missing;
}

AttrValue AtspiAccessibility::attribute(const ElementRef& element, Attr attr) {
  const AtspiElement* e = atspi(element);
  if (e == nullptr || !e->session) return {};
  const auto& session = e->session;
  if (attr == Attr::Minimized) {
    const auto x11Title = [&]() -> std::optional<std::string> {
      if (!isWindow(*e)) return std::nullopt;
      if (auto screen = screenOf(*e)) return screen->title;
      return std::nullopt;
    };
    // X11 has the first say; without an answer from it, the read goes on to the toolkit's state
    // below.
    if (auto minimised = x11Minimised(*e, x11Title)) return *minimised;
  }
  if (attr == Attr::Windows) {
    return elements(session, AtspiRead::windows(*session, e->ref), e->context, true);
  }
  const AtspiWalk::Entry* fetched =
      session->walk != nullptr ? session->walk->find(e->ref) : nullptr;
  if (attr == Attr::Children) {
    // The fetched children serve only if they are marked as shown, or if it is known that there
    // are none. Otherwise the children are asked for again, selected by the window's child state.
    if (fetched != nullptr &&
        (fetched->childrenShown || (fetched->childrenKnown && (!fetched->node.children ||
                                                               fetched->node.children->empty())))) {
      return elements(session, fetched->node.children, e->context, false);
    }
    return elements(session, AtspiRead::shownChildren(*session, e->ref, childState(*e)), e->context,
                    false);
  }
  AtspiNode read;
  // An element the walk holds costs no call here, and whatever its entry lacks is reported as
  // absent rather than read again.
  if (fetched == nullptr) AtspiRead::forAttribute(*session, e->ref, attr, read);
  const AtspiNode& node = fetched != nullptr ? fetched->node : read;
  const bool nativeWayland =
      (attr == Attr::Position || attr == Attr::Size) && e->context && relative(e->context->pid);
  if (attr == Attr::Position && nativeWayland) {
    // A native Wayland client's extents are all window-relative: placed on
    // screen by the window's origin that the compositor knows (or not at
    // all).
    AtspiNode placed;
    placed.extents = node.extents;
    placed.quirks = node.quirks;
    placed.quirks.windowRelativeExtents = true;
    // When the window cannot be found the origin stays unset, and the conversion has to do without
    // a screen position.
    if (auto screen = screenOf(*e)) placed.origin = std::make_pair(screen->x, screen->y);
    return AtspiAttributes::nodeAttribute(placed, attr);
  }
  if ((attr == Attr::Position || attr == Attr::Size) && node.quirks.windowRelativeExtents &&
      !nativeWayland) {
    // Placed on screen by the window's origin (or not at all). The window
    // itself is its client area, the border the toolkit draws around it
    // included, as captures of it show it.
    const auto screen = screenOf(*e);
    // The window's own position and size both come from the X11 window, so the two describe the
    // same rectangle.
    if (screen && isWindow(*e) && node.extents) {
      if (attr == Attr::Position) {
        return GeometryValue{GeometryValue::Kind::Point, static_cast<double>(screen->x),
                             static_cast<double>(screen->y)};
      }
      return GeometryValue{GeometryValue::Kind::Size, static_cast<double>(screen->width),
                           static_cast<double>(screen->height)};
    }
    // A size does not depend on the origin, so elements inside the window need no placing for it.
    if (attr == Attr::Size) return AtspiAttributes::nodeAttribute(node, attr);
    AtspiNode placed;
    placed.extents = node.extents;
    placed.quirks = node.quirks;
    if (screen) {
      // The inset is added because these extents count from the toolkit's border: a client area at
      // 100,200 with an inset of 10,8 gives the origin 110,208. The context cannot be null here,
      // as screenOf finds nothing without one, and that call has also set the inset.
      placed.origin =
          std::make_pair(screen->x + e->context->inset.first, screen->y + e->context->inset.second);
    }
    return AtspiAttributes::nodeAttribute(placed, attr);
  }
  AttrValue value = AtspiAttributes::nodeAttribute(node, attr);
  if (attr == Attr::Title && isWindow(*e)) {
    // Some toolkits leave a window's accessible name empty; its X11 title
    // is what a person sees.
    auto* title = std::get_if<std::string>(&value);
    if (title != nullptr && title->empty()) {
      if (auto screen = screenOf(*e)) return screen->title;
    }
  }
  return value;
}

bool AtspiAccessibility::relative(std::int32_t pid) const {
  return options_.windowRelative && pid > 0 && options_.windowRelative(pid);
}

// Which state marks a child as worth listing. It is derived from the window's own quirks and
// states, then cached, so that all elements of the window are filtered alike and the window is
// read once. For an application element, which has no window, the element itself is read.
int AtspiAccessibility::childState(const AtspiElement& e) {
  if (!e.context) return ATSPI_STATE_SHOWING;
  AtspiWindowContext& context = *e.context;
  if (!context.childState) {
    const AtspiRef& window = context.window.path.empty() ? e.ref : context.window;
    AtspiNode node;
    AtspiRead::forAttribute(*e.session, window, Attr::Minimized, node);
    context.childState = AtspiAttributes::childState(node.quirks, node.states);
  }
  return *context.childState;
}

// Finds the element's window on screen, at most once per context. The result, including a failure,
// is kept, so a window that moves later is still reported at its first place until its context is
// made anew.
std::optional<X11ClientWindow> AtspiAccessibility::screenOf(const AtspiElement& e) {
  if (!e.context || e.context->window.path.empty()) return std::nullopt;
  AtspiWindowContext& context = *e.context;
  if (!context.screenLooked) {
    // Set before the search so that a failed one is not repeated for every element of the window.
    context.screenLooked = true;
    // The window's own name and size pick its X11 window among the app's.
    const AtspiWalk::Entry* fetched =
        e.session->walk != nullptr ? e.session->walk->find(context.window) : nullptr;
    AtspiNode node;
    if (fetched != nullptr) {
      node = fetched->node;
    } else {
      // Both reads fill the same node, because the search needs the name and the extents together.
      AtspiRead::forAttribute(*e.session, context.window, Attr::Title, node);
      AtspiRead::forAttribute(*e.session, context.window, Attr::Size, node);
    }
    if (node.extents) {
      const std::string title = node.name.value_or("");
      context.screen =
          options_.placer
              ? options_.placer(context.pid, title, node.extents->width, node.extents->height)
              : X11ClientOrigin::find(context.pid, title, node.extents->width,
                                      node.extents->height);
      // Native Wayland windows are left out, since attribute places their elements by the bare
      // origin.
      if (context.screen && node.quirks.windowRelativeExtents && !relative(context.pid)) {
        context.inset = X11ClientOrigin::windowInset(*context.screen, node.extents->width,
                                                     node.extents->height);
      }
    }
  }
  return context.screen;
}

std::optional<std::vector<std::string>> AtspiAccessibility::actionNames(const ElementRef& element) {
  const AtspiElement* e = atspi(element);
  if (e == nullptr || !e->session) return std::nullopt;
  std::optional<std::vector<std::string>> names;
  const AtspiWalk::Entry* fetched =
      e->session->walk != nullptr ? e->session->walk->find(e->ref) : nullptr;
  if (fetched != nullptr) {
    // Absent actions in a fetched entry stay absent; there is no second attempt over the bus.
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
  // A session holds one walk at a time, so a nested request gets null and the caller's reads go on
  // as before.
  if (!options_.bulk || e == nullptr || !e->session || e->session->walk != nullptr) {
    return nullptr;
  }
  auto walk = AtspiWalk::begin(e->session, e->ref, childState(*e), maxNodes, maxDepth);
  if (walk) lastWalk_ = walk->stats();
  return walk;
}

// Gives the pid of each app, in the order of apps, with 0 where the bus gave none. Names already
// cached are not asked again, and the rest go out as one batch. With :1.5 cached as 900, the apps
// :1.5, :1.7, :1.5 cause one request, for :1.7, and the result starts and ends with 900.
std::vector<std::uint32_t> AtspiAccessibility::owners(AtspiSession& session,
                                                      const std::vector<AtspiRef>& apps) {
  std::unordered_map<std::string, std::uint32_t> known;  // 0: the bus did not say
  std::vector<DbusMessagePtr> requests;
  std::vector<std::string> asked;
  for (const AtspiRef& app : apps) {
    if (known.count(app.bus) != 0) continue;
    if (auto it = owners_.find(app.bus); it != owners_.end()) {
      known.insert(*it);
      continue;
    }
    // The placeholder makes a repeated name skip the request, and remains as the 0 if the answer
    // fails.
    known.emplace(app.bus, 0);
    requests.push_back(AtspiWire::processId(app.bus));
    asked.push_back(app.bus);
  }
  std::vector<DbusLink::Answer> answers;
  if (!requests.empty()) answers = session.ask(DBUS_SERVICE_DBUS, std::move(requests));
  for (std::size_t i = 0; i < asked.size(); ++i) {
    // Answers are matched to names by position, so requests and asked must grow together.
    auto owner = AtspiWire::uint32(AtspiRead::reply(answers[i]));
    if (owner) known[asked[i]] = *owner;
  }
  std::vector<std::uint32_t> out;
  out.reserve(apps.size());
  for (const AtspiRef& app : apps) out.push_back(known[app.bus]);
  // Unknown owners are dropped so that the next call asks for them again. Replacing the cache with
  // this call's names also forgets apps that have left the bus.
  std::erase_if(known, [](const auto& entry) { return entry.second == 0; });
  owners_ = std::move(known);
  return out;
}

std::unique_ptr<Accessibility> makeLinuxAccessibility() {
  return std::make_unique<AtspiAccessibility>();
}
