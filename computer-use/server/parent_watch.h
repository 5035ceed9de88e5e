#pragma once
// Whether the parent application still runs. Its pid alone cannot say: once
// the parent has ended (a zombie not yet reaped, or a pid freed and given to
// another process) kill(pid, 0) still succeeds. A pidfd names the process
// itself and becomes readable when it ends, so it is used wherever the kernel
// has pidfds (5.3 and later); kill(pid, 0) is only the fallback without them.

#include <cstdint>

class ParentWatch {
 public:
  enum class Means { pidfd, signal };

  // Starts watching pid (a pid below 1 is never gone). The pidfd is opened here, at once, so that
  // it names the process that has the pid now; prefer signal only in tests of
  // the fallback.
  explicit ParentWatch(std::int32_t pid, Means preferred = Means::pidfd);
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;
  ~ParentWatch();

  // Whether the parent has ended. Never blocks; any thread, one at a time.
  [[nodiscard]] bool gone() const;

  [[nodiscard]] Means means() const { return means_; }

 private:
  std::int32_t pid_;
  Means means_ = Means::signal;
  int pidfd_ = -1;
  bool goneAtStart_ = false;
};
