#pragma once
// A tiny Wayland compositor for the screen-copy client's tests: one output,
// shared memory, and a screen copy manager whose answers each test sets.
// Runs its event loop on a thread of its own, on a socket in a private
// runtime directory that the environment names while it lives.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/wlr/screencopy_buffer.h"

struct wl_display;

class FakeScreencopyServer {
 public:
  struct Script {
    std::vector<ScreencopyOffer> offers;  // the buffer events, in order
    bool yInvert = false;                 // rows stored bottom first
    bool silentOnCopy = false;            // never answers a copy
    // What a copy writes: the image's top half in top, the rest in bottom,
    // as 32-bit values in the offer's format.
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
  };

  explicit FakeScreencopyServer(Script script);
  ~FakeScreencopyServer();
  FakeScreencopyServer(const FakeScreencopyServer&) = delete;
  FakeScreencopyServer& operator=(const FakeScreencopyServer&) = delete;

  // The last region a client asked for: x, y, width, height.
  std::vector<std::int32_t> lastRegion() const;

  Script script;
  wl_display* display = nullptr;
  std::atomic<std::int32_t> region[4] = {0, 0, 0, 0};

 private:
  std::string dir_;
  std::atomic<bool> stop_{false};
  std::thread loop_;
};
