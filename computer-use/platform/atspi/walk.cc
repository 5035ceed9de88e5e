#include "platform/atspi/walk.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <utility>

#include "platform/atspi/names.h"
#include "platform/atspi/reads.h"
#include "platform/dbus/address.h"

namespace {

using Requests = std::vector<DbusMessagePtr>;

// Connections to the app for one walk. The app serves one message per
// connection on each turn of its main loop, so a few connections cut the
// turns (and the app's time) per message; more give little.
constexpr int peerConnections = 4;

// Fetching the tree goes level by level; a walk deeper than this many
// levels of objects missing from the app's cache is left to per-element reads.
constexpr int maxPasses = 64;

// How many children a walk keeps from per-object lists in all (one list may
// take it past by up to AtspiWire::childLimit). Every child kept gets an
// entry and a states request, near 1 kB together: this bounds the walk's
// memory whatever an app lists, as the time does not once answers are fast.
constexpr std::size_t keptChildLimit = 4 * AtspiWire::childLimit;

// A walk of at most this many elements reads them one by one: the app's
// cache holds every object of the app, so fetching it costs the app time in
// proportion to its size (75 ms for a list of 1,650 objects), while a few
// elements cost a few requests each. For the same reason such a walk opens
// no connections of its own to the app (it takes those an earlier walk
// left): a first connection costs the app tens of milliseconds.
constexpr std::int64_t smallWalk = 32;

// The cache leaves out the children of these; they are fetched per object.
bool childrenUncached(std::uint64_t states) {
  return AtspiNames::hasState(states, ATSPI_STATE_MANAGES_DESCENDANTS) ||
         AtspiNames::hasState(states, ATSPI_STATE_TRANSIENT);
}

// A window lists its title bar first, while the title bar's index says
// otherwise: the children of windows are always fetched.
bool windowRole(std::uint32_t role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT ||
         role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_FILE_CHOOSER;
}

}  // namespace

std::unique_ptr<AtspiWalk> AtspiWalk::begin(const std::shared_ptr<AtspiSession>& session,
                                            const AtspiRef& window, int childState,
                                            std::int64_t maxNodes, int maxDepth) {
  if (!session->answering(window.bus)) return nullptr;
  std::unique_ptr<AtspiWalk> walk(new AtspiWalk(session, window));
  walk->childState_ = childState;
  std::uint64_t busBefore = session->bus().sent();
  Stats& stats = walk->stats_;
  auto mark = std::chrono::steady_clock::now();
  auto lap = [&mark](double& into) {
    auto now = std::chrono::steady_clock::now();
    into = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
  };
  walk->quirks_ = session->quirks(window.bus);
  // The fetch leaves a quarter of the request's time for the walk to list
  // what it fetched (and to read what it did not).
  auto now = std::chrono::steady_clock::now();
  if (session->deadline() != AtspiSession::Clock::time_point::max() && session->deadline() > now) {
    session->setCutoff(now + (session->deadline() - now) * 3 / 4);
  }
  const bool small = maxNodes <= smallWalk;
  walk->connectPeer(!small);
  lap(stats.connectMs);
  if (!small) walk->loadCache();
  lap(stats.cacheMs);
  walk->resolve(maxNodes, maxDepth);
  lap(stats.treeMs);
  walk->fetchDetails();
  lap(stats.detailsMs);
  for (const auto& peer : walk->peers_) stats.peerMessages += peer->sent();
  stats.peerMessages -= walk->peerSentBefore_;
  stats.messages = session->bus().sent() - busBefore + stats.peerMessages;
  bool cut = session->pastCutoff();
  session->setCutoff(AtspiSession::Clock::time_point::max());
  if (!session->answering(window.bus) || cut) {
    // Cut short (the app stopped answering, or the time for the fetch ran
    // out): what was fetched stands; what is missing of those elements reads
    // as absent, and other elements are read one by one.
    if (walk->entries_.empty()) return nullptr;
    for (auto& [path, e] : walk->entries_) e.complete = e.factsKnown;
    walk->cutShort_ = true;
  }
  session->walk = walk.get();
  return walk;
}

AtspiWalk::AtspiWalk(std::shared_ptr<AtspiSession> session, AtspiRef window)
    : session_(std::move(session)), window_(std::move(window)) {}

AtspiWalk::~AtspiWalk() {
  if (session_->walk == this) session_->walk = nullptr;
  if (session_->peers && !peers_.empty()) session_->peers->give(window_.bus, std::move(peers_));
}

const AtspiWalk::Entry* AtspiWalk::find(const AtspiRef& ref) const {
  if (ref.bus != window_.bus) return nullptr;
  auto it = entries_.find(ref.path);
  if (it == entries_.end() || !it->second.complete) return nullptr;
  return &it->second;
}

std::vector<DbusLink::Answer> AtspiWalk::askApp(Requests requests, const DbusLink::Reader& reader) {
  // Over the bus alone, as many in flight as over the app's own connections:
  // the bus daemon queues them, and an app that reads all it has queued (as
  // Qt does) then answers several at a turn of its main loop.
  int window = links().empty() ? session_->window() * peerConnections : 0;
  return session_->ask(window_.bus, std::move(requests), links(), reader, window);
}

void AtspiWalk::connectPeer(bool open) {
  if (session_->peers) {
    peers_ = session_->peers->take(window_.bus);
    for (const auto& peer : peers_) {
      peerLinks_.push_back(peer.get());
      peerSentBefore_ += peer->sent();
    }
    if (!peers_.empty()) {
      stats_.peer = true;
      return;
    }
  }
  if (!open) return;
  auto answer = session_->askOne(window_.bus, AtspiWire::applicationBusAddress(window_.bus));
  auto offered = AtspiWire::string(AtspiRead::reply(answer));
  if (!offered || offered->empty()) return;
  // The app names this address, so it is used only when it is one local
  // socket whose other end is the app itself, under our uid; otherwise the
  // bus carries the walk.
  auto address = DbusAddress::localOnly(*offered);
  if (!address || address->find(';') != std::string::npos) return;
  auto owner = AtspiWire::uint32(
      AtspiRead::reply(session_->askOne(DBUS_SERVICE_DBUS, AtspiWire::processId(window_.bus))));
  if (!owner || *owner == 0 || *owner > static_cast<std::uint32_t>(INT32_MAX)) return;
  auto pid = static_cast<pid_t>(*owner);
  if (!DbusAddress::servedBy(*address, pid)) return;
  for (int i = 0; i < peerConnections; ++i) {
    auto peer = DbusLink::open(*address, false, session_->timeoutMs());
    if (!peer) break;
    // Checked again on the connection itself: the socket may have changed
    // hands since.
    auto credentials = peer->peer();
    if (!credentials || credentials->pid != pid || credentials->uid != getuid()) break;
    // Only connections the app has taken carry the walk: a batch spread over
    // a connection that fails would be lost as a whole.
    DbusLink* candidate = peer.get();
    auto answer = session_->askOne(window_.bus, AtspiWire::ping(window_.bus),
                                   std::span<DbusLink* const>(&candidate, 1));
    if (answer.outcome != DbusLink::Outcome::Reply) {
      stats_.peerMessages += peer->sent();
      break;
    }
    peerLinks_.push_back(candidate);
    peers_.push_back(std::move(peer));
  }
  stats_.peer = !peers_.empty();
}

void AtspiWalk::loadCache() {
  if (!session_->answering(window_.bus)) return;
  auto answer = session_->askOne(window_.bus, AtspiWire::cacheItems(window_.bus), links());
  if (answer.outcome == DbusLink::Outcome::Lost && !peers_.empty()) {
    // The app's own connection failed; the bus still reaches it.
    for (const auto& peer : peers_) stats_.peerMessages += peer->sent();
    stats_.peerMessages -= peerSentBefore_;
    peerSentBefore_ = 0;
    peerLinks_.clear();
    peers_.clear();
    stats_.peer = false;
    answer = session_->askOne(window_.bus, AtspiWire::cacheItems(window_.bus));
  }
  auto items = AtspiWire::items(AtspiRead::reply(answer));
  if (!items) return;
  stats_.cacheItems = items->size();
  for (AtspiCacheItem& item : *items) {
    if (item.ref.bus != window_.bus) continue;
    std::string path = item.ref.path;
    cache_.insert_or_assign(std::move(path), std::move(item));
  }
  listChildrenFromParents();
}

void AtspiWalk::listChildrenFromParents() {
  // Items that give their parent and index but not their children: an
  // object's children are the items naming it as parent, in index order,
  // when they are exactly as many as its child count and their indices are
  // 0 to count - 1, each once. Anything else (an index the app computes
  // apart from its list, items the cache left out) is fetched per object, as
  // are the children of windows.
  std::unordered_map<std::string, std::vector<const AtspiCacheItem*>> byParent;
  for (const auto& [path, item] : cache_) {
    if (item.children || !item.parent || item.parent->bus != window_.bus) continue;
    byParent[item.parent->path].push_back(&item);
  }
  for (auto& [parentPath, kids] : byParent) {
    auto parent = cache_.find(parentPath);
    if (parent == cache_.end() || parent->second.children) continue;
    AtspiCacheItem& p = parent->second;
    if (parentPath == window_.path || windowRole(p.role)) continue;
    if (p.childCount < 0 || kids.size() != static_cast<std::size_t>(p.childCount)) continue;
    std::vector<const AtspiCacheItem*> slots(kids.size(), nullptr);
    bool whole = true;
    for (const AtspiCacheItem* kid : kids) {
      auto index = kid->indexInParent;
      if (index < 0 || static_cast<std::size_t>(index) >= slots.size() ||
          slots[static_cast<std::size_t>(index)] != nullptr) {
        whole = false;
        break;
      }
      slots[static_cast<std::size_t>(index)] = kid;
    }
    if (!whole) continue;
    std::vector<AtspiRef> children;
    children.reserve(slots.size());
    for (const AtspiCacheItem* kid : slots) children.push_back(kid->ref);
    ++stats_.cacheChildLists;
    derivedChildren_.emplace(parentPath, std::move(children));
  }
}

std::optional<std::vector<AtspiRef>> AtspiWalk::cachedChildren(const std::string& path) const {
  // The cache's child counts are the app's own, read when it answered. Listed
  // children are the app's own order; without a list, children are taken
  // from the items' parents and indices only where those agree with the
  // count (a window's title bar, for one, has an index apart from its
  // window's list).
  auto item = cache_.find(path);
  if (item == cache_.end() || childrenUncached(item->second.states)) return std::nullopt;
  if (item->second.children) return item->second.children;
  if (auto derived = derivedChildren_.find(path); derived != derivedChildren_.end()) {
    return derived->second;
  }
  if (item->second.childCount != 0) return std::nullopt;
  return std::vector<AtspiRef>();
}

AtspiWalk::Entry& AtspiWalk::entry(const std::string& path) {
  auto [it, added] = entries_.try_emplace(path);
  Entry& e = it->second;
  if (added) {
    if (auto item = cache_.find(path); item != cache_.end()) {
      const AtspiCacheItem& c = item->second;
      e.node.role = c.role;
      e.node.name = c.name;
      e.node.description = c.description;
      e.node.states = c.states;
      e.node.interfaces = c.interfaces;
      e.factsKnown = true;
      e.statesKnown = true;
    }
    e.node.quirks = quirks_;
  }
  return e;
}

std::vector<std::string> AtspiWalk::plan(std::int64_t maxNodes, int maxDepth, Needs& needs) {
  std::vector<std::string> visit;
  std::vector<std::pair<AtspiRef, int>> stack{{window_, 0}};
  std::unordered_set<std::string> asked;
  std::unordered_set<std::string> askedStates;
  std::int64_t visited = 0;
  while (!stack.empty() && visited < maxNodes) {
    auto [ref, depth] = std::move(stack.back());
    stack.pop_back();
    ++visited;
    visit.push_back(ref.path);
    Entry& e = entry(ref.path);
    bool fresh = asked.insert(ref.path).second;
    if (!e.factsKnown && fresh) needs.facts.push_back(ref.path);
    if (depth >= maxDepth) continue;
    if (!e.childrenKnown) {
      if (auto kids = cachedChildren(ref.path)) {
        e.node.children = std::move(kids);
        e.childrenKnown = true;
      }
    }
    if (!e.childrenKnown) {
      // Taken as a leaf for now; the next pass walks what it holds.
      if (fresh) needs.children.push_back(ref.path);
      continue;
    }
    if (!e.node.children) continue;
    if (!e.childrenShown && !showChildren(e, needs, askedStates)) continue;  // leaf for now
    // Of the children, the rest of the budget reaches this many, and one
    // more tells the walk was cut.
    const auto& kids = *e.node.children;
    auto reach = static_cast<std::size_t>(maxNodes - visited) + 1;
    for (std::size_t i = std::min(kids.size(), reach); i-- > 0;) {
      stack.emplace_back(kids[i], depth + 1);
    }
  }
  return visit;
}

bool AtspiWalk::showChildren(Entry& e, Needs& needs, std::unordered_set<std::string>& asked) {
  // Only the states tell which children count; the rest of a child's facts
  // are fetched once the walk reaches it (many never are: hidden ones, and
  // those past the budget).
  bool missing = false;
  for (const AtspiRef& child : *e.node.children) {
    if (child.bus != window_.bus) continue;
    if (entry(child.path).statesKnown) continue;
    missing = true;
    if (asked.insert(child.path).second) needs.states.push_back(child.path);
  }
  if (missing) return false;
  // Only what a person could see, and never an object of another app.
  std::vector<AtspiRef> shown;
  for (const AtspiRef& child : *e.node.children) {
    if (child.bus != window_.bus) continue;
    const auto& states = entry(child.path).node.states;
    if (states && AtspiNames::hasState(*states, childState_)) shown.push_back(child);
  }
  e.node.children = std::move(shown);
  e.childrenShown = true;
  return true;
}

void AtspiWalk::resolve(std::int64_t maxNodes, int maxDepth) {
  for (int pass = 0;
       pass < maxPasses && session_->answering(window_.bus) && !session_->pastCutoff(); ++pass) {
    stats_.passes = pass + 1;
    Needs needs;
    order_ = plan(maxNodes, maxDepth, needs);
    if (needs.facts.empty() && needs.states.empty() && needs.children.empty()) {
      for (const std::string& path : order_) {
        if (cache_.count(path) != 0) ++stats_.fromCache;
      }
      stats_.nodes = order_.size();
      return;
    }
    fetchFacts(needs);
  }
  // Unfinished: whatever was not fetched is read element by element.
  order_.clear();
}

void AtspiWalk::fetchFacts(const Needs& needs) {
  enum class Kind { Role, Name, Description, States, Interfaces, Children };
  std::vector<std::pair<const std::string*, Kind>> asked;
  Requests requests;
  auto add = [&](const std::string& path, Kind kind) {
    AtspiRef ref{window_.bus, path};
    switch (kind) {
      case Kind::Role:
        requests.push_back(AtspiWire::role(ref));
        break;
      case Kind::Name:
        requests.push_back(AtspiWire::name(ref));
        break;
      case Kind::Description:
        requests.push_back(AtspiWire::description(ref));
        break;
      case Kind::States:
        requests.push_back(AtspiWire::state(ref));
        break;
      case Kind::Interfaces:
        requests.push_back(AtspiWire::interfaces(ref));
        break;
      case Kind::Children:
        requests.push_back(AtspiWire::children(ref));
        break;
    }
    asked.emplace_back(&path, kind);
  };
  for (const std::string& path : needs.facts) {
    add(path, Kind::Role);
    add(path, Kind::Name);
    add(path, Kind::Description);
    if (!entry(path).statesKnown) add(path, Kind::States);
    add(path, Kind::Interfaces);
  }
  for (const std::string& path : needs.states) add(path, Kind::States);
  for (const std::string& path : needs.children) add(path, Kind::Children);
  // The states of the children a list brings are asked as soon as it comes:
  // the next pass would ask for each of them (whether a child counts goes
  // first), so this takes a round trip per level and nothing more.
  std::unordered_set<std::string> statesAsked(needs.states.begin(), needs.states.end());
  auto askStates = [&](const Entry& parent, Requests& more) {
    if (!parent.node.children) return;
    for (const AtspiRef& child : *parent.node.children) {
      if (child.bus != window_.bus || entry(child.path).statesKnown) continue;
      if (!statesAsked.insert(child.path).second) continue;
      const std::string& key = entries_.find(child.path)->first;
      more.push_back(AtspiWire::state({window_.bus, key}));
      asked.emplace_back(&key, Kind::States);
      ++stats_.stateFetches;
    }
  };
  // Answers are read as they arrive, so that no more than a few are held at a
  // time. A walk keeps a bounded number of children in all: a list past that
  // is left unread (asked again in a later pass if the walk still needs it,
  // and read element by element after that).
  auto read = [&](std::size_t index, DBusMessage* reply, Requests* more) {
    const auto [path, kind] = asked[index];
    Entry& e = entry(*path);
    switch (kind) {
      case Kind::Role:
        e.node.role = AtspiWire::uint32(reply);
        e.factsKnown = true;
        return;
      case Kind::Name:
        e.node.name = AtspiWire::stringProperty(reply);
        e.factsKnown = true;
        return;
      case Kind::Description:
        e.node.description = AtspiWire::stringProperty(reply);
        e.factsKnown = true;
        return;
      case Kind::States:
        e.node.states = AtspiWire::states(reply);
        e.statesKnown = true;
        return;
      case Kind::Interfaces:
        e.node.interfaces = AtspiWire::interfaceBits(reply);
        e.factsKnown = true;
        return;
      case Kind::Children:
        break;
    }
    if (reply != nullptr && keptChildren_ >= keptChildLimit) return;
    e.node.children = AtspiRead::sameApp(AtspiWire::references(reply), window_.bus);
    if (e.node.children) keptChildren_ += e.node.children->size();
    e.childrenKnown = true;
    if (more != nullptr) askStates(e, *more);
  };
  auto answers =
      askApp(std::move(requests), [&](std::size_t index, DbusLink::Answer& answer, Requests& more) {
        read(index, AtspiRead::reply(answer), &more);
        answer.message.reset();
      });
  // Requests that went unanswered in time stay unknown: asked again, or read
  // element by element, or absent once the app is taken as silent.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].outcome == DbusLink::Outcome::Lost) read(i, nullptr, nullptr);
  }
  stats_.factFetches += needs.facts.size();
  stats_.stateFetches += needs.states.size();
  stats_.childLists += needs.children.size();
}

void AtspiWalk::fetchDetails() {
  if (order_.empty() || !session_->answering(window_.bus)) return;
  // Each visited element once, even where an app lists an object twice.
  std::vector<std::string> unique;
  std::unordered_set<std::string> seen;
  for (const std::string& path : order_) {
    if (seen.insert(path).second) unique.push_back(path);
  }

  // Extents, action counts, numbers, and the length of every text (with the
  // displayed line where a field may show its text hidden). An action count
  // leads to the action names, and a length to the text as far as it goes
  // (a text asked to its end with -1 comes back empty from some toolkits),
  // as soon as it comes. A field that may hide its text waits for both of
  // its answers, in a second round. Names and texts are taken as they come,
  // cut as far as they are kept: 64 names of 32 KiB for each element would
  // otherwise be held until the last answer.
  enum class Kind { Extents, ActionCount, Number, Count, Displayed, ActionName, Text };
  struct Asked {
    const std::string* path;
    Kind kind;
    std::int32_t slot = 0;  // an action name's index
  };
  std::vector<Asked> asked;
  std::unordered_map<std::string, std::vector<std::string>> names;
  Requests requests;
  for (const std::string& path : unique) {
    const AtspiNode& node = entry(path).node;
    AtspiRef ref{window_.bus, path};
    std::uint32_t interfaces = node.interfaces.value_or(0);
    auto add = [&](DbusMessagePtr message, Kind kind) {
      requests.push_back(std::move(message));
      asked.push_back({&path, kind});
    };
    if ((interfaces & AtspiInterface::component) != 0) add(AtspiWire::extents(ref), Kind::Extents);
    if ((interfaces & AtspiInterface::action) != 0) {
      add(AtspiWire::actionCount(ref), Kind::ActionCount);
    }
    if (AtspiAttributes::needsNumber(node)) add(AtspiWire::currentValue(ref), Kind::Number);
    bool probe = AtspiAttributes::needsConcealProbe(node);
    if (probe || AtspiAttributes::needsText(node)) add(AtspiWire::characterCount(ref), Kind::Count);
    if (probe) add(AtspiWire::displayedLine(ref), Kind::Displayed);
  }
  auto follow = [&](std::size_t index, DbusLink::Answer& answer, Requests& more) {
    const auto [path, kind, slot] = asked[index];
    AtspiRef ref{window_.bus, *path};
    if (kind == Kind::ActionCount) {
      std::int32_t count =
          AtspiRead::actionsToRead(AtspiWire::int32Property(AtspiRead::reply(answer)));
      if (count > 0) names[*path].resize(static_cast<std::size_t>(count));
      for (std::int32_t n = 0; n < count; ++n) {
        more.push_back(AtspiWire::actionName(ref, n));
        asked.push_back({path, Kind::ActionName, n});
      }
    } else if (kind == Kind::ActionName) {
      names[*path][static_cast<std::size_t>(slot)] = AtspiRead::actionNameFrom(answer);
      answer.message.reset();
    } else if (kind == Kind::Text) {
      entry(*path).node.text = AtspiRead::textFrom(answer);
      answer.message.reset();
    } else if (kind == Kind::Count && !AtspiAttributes::needsConcealProbe(entry(*path).node)) {
      auto end = AtspiRead::textEnd(AtspiWire::int32Property(AtspiRead::reply(answer)));
      if (end && *end > 0) {
        more.push_back(AtspiWire::text(ref, 0, *end));
        asked.push_back({path, Kind::Text});
      }
    }
  };
  auto answers = askApp(std::move(requests), follow);

  std::unordered_map<std::string, std::optional<std::int32_t>> probed;
  std::unordered_map<std::string, std::optional<std::string>> displayed;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const std::string& path = *asked[i].path;
    AtspiNode& node = entry(path).node;
    DBusMessage* reply = AtspiRead::reply(answers[i]);
    switch (asked[i].kind) {
      case Kind::Extents:
        node.extents = AtspiWire::extentsReply(reply);
        break;
      case Kind::ActionCount:
        // A count with no names to ask gives none; the names of the others
        // are read below, and without a count there are no actions to tell.
        if (auto count = AtspiWire::int32Property(reply);
            count && AtspiRead::actionsToRead(count) == 0) {
          node.actions = std::vector<std::string>();
        }
        break;
      case Kind::Number:
        node.number = AtspiWire::doubleProperty(reply);
        break;
      case Kind::Count:
        if (AtspiAttributes::needsConcealProbe(node)) {
          probed[path] = AtspiWire::int32Property(reply);
        } else if (auto end = AtspiRead::textEnd(AtspiWire::int32Property(reply));
                   end && *end == 0) {
          node.text = std::string();
        }
        break;
      case Kind::Displayed:
        displayed[path] = AtspiWire::stringAtOffset(reply);
        break;
      case Kind::ActionName:
      case Kind::Text:
        break;  // taken as they came; one that never came stays empty or absent
    }
  }
  for (auto& [path, list] : names) entry(path).node.actions = std::move(list);

  // Fields that may hide their text: the text only when it is shown.
  Requests second;
  std::vector<std::string> texts;
  for (const auto& [path, count] : probed) {
    AtspiNode& node = entry(path).node;
    node.concealed = !count || AtspiAttributes::concealedDisplay(displayed[path], *count);
    if (!AtspiAttributes::needsText(node)) continue;
    if (auto end = AtspiRead::textEnd(count)) {
      if (*end == 0) {
        node.text = std::string();
      } else {
        second.push_back(AtspiWire::text({window_.bus, path}, 0, *end));
        texts.push_back(path);
      }
    }
  }
  if (!second.empty()) {
    auto more = askApp(std::move(second));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      entry(texts[i]).node.text = AtspiRead::textFrom(more[i]);
    }
  }
  for (const std::string& path : unique) entry(path).complete = true;
}
