#pragma once
// The bulk fetch behind beginWalk: everything a walk of one window will read,
// fetched up front with few round trips, and kept only while the scope lives.
//
// The app's own cache (org.a11y.atspi.Cache.GetItems) gives role, name,
// description, states, interfaces and children (listed, or as parents and
// indices) for the whole app in one call. Children the cache does not settle
// are fetched per object, level by level, many in flight at a time; so are
// the facts of objects the cache leaves out (those
// below objects that manage their descendants or are transient, and some
// others). Then extents, actions, values
// and texts are requested for exactly the elements the walk will visit, many
// in flight at a time. All of it goes over the app's peer-to-peer connection
// when it offers one, which spares the bus daemon's hop; those connections
// are kept for the next walk of the app (see AtspiPeerPool).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/node.h"
#include "platform/atspi/session.h"
#include "platform/atspi/walk_stats.h"

class AtspiWalk final : public WalkScope {
 public:
  using Stats = AtspiWalkStats;

  // Fetches what a walk of window (at most maxNodes elements, children read
  // above maxDepth) will read; children count when they have childState.
  // A walk of few elements fetches them one by one, never the app's whole
  // cache. Null when the app does not answer.
  static std::unique_ptr<AtspiWalk> begin(const std::shared_ptr<AtspiSession>& session,
                                          const AtspiRef& window, int childState,
                                          std::int64_t maxNodes, int maxDepth);
  ~AtspiWalk() override;
  AtspiWalk(const AtspiWalk&) = delete;
  AtspiWalk& operator=(const AtspiWalk&) = delete;

  struct Entry {
    AtspiNode node;
    bool factsKnown = false;     // role, name, description, states, interfaces
    bool statesKnown = false;    // states (known before the rest for children)
    bool childrenKnown = false;  // node.children is the app's answer (absent included)
    bool childrenShown = false;  // node.children holds only the children that count
    bool complete = false;       // every attribute of it was fetched
  };
  // The fetched element, when every attribute of it is known here.
  [[nodiscard]] const Entry* find(const AtspiRef& ref) const;

  [[nodiscard]] const Stats& stats() const { return stats_; }
  [[nodiscard]] bool cutShort() const override { return cutShort_; }

 private:
  AtspiWalk(std::shared_ptr<AtspiSession> session, AtspiRef window);

  // The app's own connections, when it offers them; empty: the bus.
  std::span<DbusLink* const> links() const { return peerLinks_; }
  std::vector<DbusLink::Answer> askApp(std::vector<DbusMessagePtr> requests,
                                       const DbusLink::Reader& reader = {});
  // Takes the connections an earlier walk left; without them, opens new
  // ones when `open`.
  void connectPeer(bool open);
  void loadCache();
  void listChildrenFromParents();
  std::optional<std::vector<AtspiRef>> cachedChildren(const std::string& path) const;
  Entry& entry(const std::string& path);
  // What one pass of the tree fetch asks for, by object path.
  struct Needs {
    std::vector<std::string> facts;     // role, name, description, states, interfaces
    std::vector<std::string> states;    // states alone (children not yet reached)
    std::vector<std::string> children;  // child lists
  };
  // The walk over what is known; collects what must be fetched to go on.
  std::vector<std::string> plan(std::int64_t maxNodes, int maxDepth, Needs& needs);
  // Keeps only the children that count, once all their states are known;
  // until then asks for the missing ones and answers false.
  bool showChildren(Entry& e, Needs& needs, std::unordered_set<std::string>& asked);
  void resolve(std::int64_t maxNodes, int maxDepth);
  void fetchFacts(const Needs& needs);
  void fetchDetails();

  std::shared_ptr<AtspiSession> session_;
  AtspiRef window_;
  std::vector<std::unique_ptr<DbusLink>> peers_;
  std::vector<DbusLink*> peerLinks_;
  std::uint64_t peerSentBefore_ = 0;  // sent on kept connections before this walk
  std::unordered_map<std::string, AtspiCacheItem> cache_;
  // Children put together from the items' parents and indices, by parent.
  std::unordered_map<std::string, std::vector<AtspiRef>> derivedChildren_;
  std::unordered_map<std::string, Entry> entries_;
  std::vector<std::string> order_;  // the elements the walk will visit
  std::size_t keptChildren_ = 0;    // children kept from per-object lists
  AtspiQuirks quirks_;
  int childState_ = 0;
  bool cutShort_ = false;
  Stats stats_;
};
