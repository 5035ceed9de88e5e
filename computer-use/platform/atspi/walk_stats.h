#pragma once
// What one bulk walk cost and saved, for measurements.

#include <cstddef>
#include <cstdint>

struct AtspiWalkStats {
  bool peer = false;                // went over the app's own connection
  std::size_t cacheItems = 0;       // objects the app's cache listed
  std::size_t nodes = 0;            // elements the walk will visit
  std::size_t fromCache = 0;        // of those, facts taken from the cache
  std::size_t childLists = 0;       // children fetched per object
  std::size_t cacheChildLists = 0;  // children put together from the cache
  std::size_t factFetches = 0;      // objects whose facts were fetched one by one
  std::size_t stateFetches = 0;     // children whose states alone were fetched
  std::uint64_t messages = 0;       // requests sent for this walk, on both connections
  std::uint64_t peerMessages = 0;   // of those, on the app's own connection
  int passes = 0;                   // rounds of per-object tree fetches
  double connectMs = 0;             // finding and opening the app's connection
  double cacheMs = 0;               // the app's cache, fetched and read
  double treeMs = 0;                // the rest of the tree and the facts
  double detailsMs = 0;             // extents, actions, values and texts
};
