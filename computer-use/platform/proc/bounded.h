#pragma once
// Work on files that other processes choose (a script path, a desktop
// entry's Exec=) can wait for ever: a file system that does not answer (a
// stopped FUSE server) holds every lookup below it. Such work runs here on
// a thread of its own, and the caller waits for it at most so long.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace Bounded {

// Workers that have not finished yet; past kMaxStuck no new one starts, so a
// file system that never answers costs a few threads, not one per request.
inline constexpr int kMaxStuck = 4;
inline std::atomic<int>& running() {
  static std::atomic<int> count{0};
  return count;
}

// The work's result, or nothing when it did not finish within `limit` (it
// then finishes, or not, on its own; it must own everything it uses).
template <typename Result, typename Work>
std::optional<Result> within(std::chrono::milliseconds limit, Work work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;
  };
  if (running().load() >= kMaxStuck) return std::nullopt;
  auto shared = std::make_shared<Shared>();
  ++running();
  try {
    std::thread([shared, work = std::move(work)]() mutable {
      Result result = work();
      {
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
      }
      shared->done.notify_all();
      --running();
    }).detach();
  } catch (const std::system_error&) {
    --running();
    return std::nullopt;
  }
  std::unique_lock lock(shared->mutex);
  shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); });
  return std::move(shared->result);
}

}  // namespace Bounded
