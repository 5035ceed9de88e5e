/*
 * Talks to the compositor over its own connection: it collects the outputs and the screen copy
 * manager, then copies regions of an output into shared memory. connect() fills Globals through
 * two roundtrips, with listeners writing into Globals, Output and Frame through their data
 * pointers, so those structs must keep their addresses while their proxies exist.
 * captureOutputRegion() then runs one copy driven by events: request a frame, wait for its buffer
 * offers, hand over a buffer, wait for ready or failed.
 */
#include "platform/wayland/wlr/screencopy.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/platform_error.h"
#include "platform/wayland/wlr/screencopy_buffer.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

// One output as the registry announced it. It is held by unique_ptr because listeners keep its raw
// address, which a growing vector of plain values would change. The destructor releases the xdg
// proxy before the wl_output it was made from.
struct Output {
  std::uint32_t global = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::string name;
  // From xdg-output: the logical place, which accounts for scale and turns.
  std::optional<WindowRect> logical;
  // From wl_output, for compositors without xdg-output.
  std::int32_t x = 0, y = 0, modeWidth = 0, modeHeight = 0, scale = 1;

  ~Output() {
    if (xdg) zxdg_output_v1_destroy(xdg);
    if (output) wl_output_destroy(output);
  }
};

// Compositor-given names are shown to nobody; a bound keeps them small.
constexpr std::size_t kMaxNameBytes = 256;

void noop() {}

}  // namespace

// Proxies bound on one connection. The destructor drops the outputs first, and with them their xdg
// and wl_output proxies, then the managers, and the registry last; all of it needs the connection
// still open.
struct WlrScreencopy::Globals {
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  zxdg_output_manager_v1* xdgManager = nullptr;
  zwlr_screencopy_manager_v1* manager = nullptr;
  std::uint32_t managerVersion = 0;
  std::vector<std::unique_ptr<Output>> outputs;

  ~Globals() {
    outputs.clear();
    if (manager) zwlr_screencopy_manager_v1_destroy(manager);
    if (xdgManager) zxdg_output_manager_v1_destroy(xdgManager);
    if (shm) wl_shm_destroy(shm);
    if (registry) wl_registry_destroy(registry);
  }
};

namespace {

void outputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                    std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {
  auto* out = static_cast<Output*>(data);
  out->x = x;
  out->y = y;
}
void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t) {
  auto* out = static_cast<Output*>(data);
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    out->modeWidth = width;
    out->modeHeight = height;
  }
}
void outputDone(void*, wl_output*) { noop(); }
void outputScale(void* data, wl_output*, std::int32_t factor) {
  // outputs() divides by this, so zero or a negative factor becomes 1.
  static_cast<Output*>(data)->scale = factor > 0 ? factor : 1;
}
void outputName(void* data, wl_output*, const char* name) {
  auto* out = static_cast<Output*>(data);
  // The xdg-output name takes precedence: this handler only fills an empty name, while xdgName
  // assigns whenever it is given one.
  if (out->name.empty() && name) out->name.assign(name, strnlen(name, kMaxNameBytes));
}
void outputDescription(void*, wl_output*, const char*) { noop(); }
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputName, outputDescription};

void xdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* out = static_cast<Output*>(data);
  // Position and size come as separate events, so each handler changes its own half and keeps what
  // the other has stored.
  WindowRect rect = out->logical.value_or(WindowRect{});
  rect.x = x;
  rect.y = y;
  out->logical = rect;
}
void xdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* out = static_cast<Output*>(data);
  WindowRect rect = out->logical.value_or(WindowRect{});
  rect.width = width;
  rect.height = height;
  out->logical = rect;
}
void xdgDone(void*, zxdg_output_v1*) { noop(); }
void xdgName(void* data, zxdg_output_v1*, const char* name) {
  if (name) static_cast<Output*>(data)->name.assign(name, strnlen(name, kMaxNameBytes));
}
void xdgDescription(void*, zxdg_output_v1*, const char*) { noop(); }
const zxdg_output_v1_listener kXdgListener = {xdgPosition, xdgSize, xdgDone, xdgName,
                                              xdgDescription};

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
        std::uint32_t offered, std::uint32_t wanted) {
  // Binding above the offered version is a protocol error, and wanted keeps out newer versions
  // whose events the listeners here lack: an offer of 7 with 4 wanted binds version 4.
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
  auto* g = static_cast<WlrScreencopy::Globals*>(data);
  if (!interface || version == 0) return;
  const std::string_view kind(interface);
  // The first of each single global is kept and later ones are ignored, so a bound proxy is not
  // overwritten and lost.
  if (kind == wl_shm_interface.name && !g->shm) {
    g->shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (kind == zxdg_output_manager_v1_interface.name && !g->xdgManager) {
    g->xdgManager =
        bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
  } else if (kind == zwlr_screencopy_manager_v1_interface.name && !g->manager) {
    // Kept because captureOutputRegion() must know whether the compositor will send buffer_done,
    // which exists from version 3.
    g->managerVersion = std::min(version, 3u);
    g->manager = bind<zwlr_screencopy_manager_v1>(
        registry, name, &zwlr_screencopy_manager_v1_interface, version, 3);
  } else if (kind == wl_output_interface.name && g->outputs.size() < kMaxWaylandOutputs) {
    auto out = std::make_unique<Output>();
    out->global = name;
    out->output = bind<wl_output>(registry, name, &wl_output_interface, version, 4);
    if (!out->output) return;
    wl_output_add_listener(out->output, &kOutputListener, out.get());
    g->outputs.push_back(std::move(out));
  }
}

void globalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto* g = static_cast<WlrScreencopy::Globals*>(data);
  // Erasing destroys the output's proxies too and shifts later outputs down, so an index from
  // outputs() holds only while no removal is dispatched.
  std::erase_if(g->outputs, [name](const auto& out) { return out->global == name; });
}

const wl_registry_listener kRegistryListener = {global, globalRemove};

// What one copy has heard so far.
struct Frame {
  std::vector<ScreencopyOffer> offers;
  bool offersDone = false;
  bool yInvert = false;
  bool ready = false;
  bool failed = false;
};

// Offers beyond this many are ignored.
constexpr std::size_t kMaxOffers = 16;

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
                 std::uint32_t height, std::uint32_t stride) {
  auto* f = static_cast<Frame*>(data);
  if (f->offers.size() < kMaxOffers) f->offers.push_back({format, width, height, stride});
}
void frameFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<Frame*>(data)->yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void frameReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                std::uint32_t) {
  static_cast<Frame*>(data)->ready = true;
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<Frame*>(data)->failed = true;
}
void frameDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) {
  noop();
}
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  noop();
}
void frameBufferDone(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<Frame*>(data)->offersDone = true;
}
const zwlr_screencopy_frame_v1_listener kFrameListener = {
    frameBuffer, frameFlags, frameReady, frameFailed, frameDamage, frameDmabuf, frameBufferDone};

// Destroys the frame before the state its listener points at goes.
struct FrameGuard {
  zwlr_screencopy_frame_v1* frame;
  ~FrameGuard() {
    if (frame) zwlr_screencopy_frame_v1_destroy(frame);
  }
};

}  // namespace

WlrScreencopy::WlrScreencopy() : globals_(std::make_unique<Globals>()) {}

WlrScreencopy::~WlrScreencopy() {
  globals_.reset();  // its proxies belong to the connection
  link_.reset();
}

std::unique_ptr<WlrScreencopy> WlrScreencopy::connect(WaylandDeadline deadline) {
  std::unique_ptr<WlrScreencopy> self(new WlrScreencopy());
  self->link_ = WaylandLink::open(deadline);
  Globals& g = *self->globals_;
  g.registry = wl_display_get_registry(self->link_->display());
  if (!g.registry) throw PlatformError("libwayland could not ask for the globals.");
  // The listener is added before the roundtrip, since libwayland drops events that reach a proxy
  // without one.
  wl_registry_add_listener(g.registry, &kRegistryListener, &g);
  self->link_->roundtrip(deadline);  // the globals
  // The xdg outputs are requested only now because the registry may announce the manager after the
  // outputs.
  if (g.xdgManager) {
    for (auto& out : g.outputs) {
      out->xdg = zxdg_output_manager_v1_get_xdg_output(g.xdgManager, out->output);
      if (out->xdg) zxdg_output_v1_add_listener(out->xdg, &kXdgListener, out.get());
    }
  }
  // This second roundtrip also covers the binds made during the first: those requests were sent
  // from inside global(), so their events need not have arrived when the first one ended.
  self->link_->roundtrip(deadline);  // the outputs' descriptions
  return self;
}

bool WlrScreencopy::canCopy() const { return globals_->manager && globals_->shm; }

std::vector<WaylandOutputPlace> WlrScreencopy::outputs() const {
  std::vector<WaylandOutputPlace> places;
  for (const auto& out : globals_->outputs) {
    WaylandOutputPlace place;
    place.name = out->name;
    if (out->logical) {
      place.logical = *out->logical;
    } else {
      // Without xdg-output the logical size is the current mode divided by the scale: 3840 x 2160
      // at scale 2 gives 1920 x 1080.
      place.logical = {static_cast<double>(out->x), static_cast<double>(out->y),
                       static_cast<double>(out->modeWidth) / out->scale,
                       static_cast<double>(out->modeHeight) / out->scale};
    }
    places.push_back(place);
  }
  return places;
}

ScreencopyPixels WlrScreencopy::captureOutputRegion(std::size_t output, std::int32_t x,
                                                    std::int32_t y, std::int32_t width,
                                                    std::int32_t height, WaylandDeadline deadline) {
  Globals& g = *globals_;
  if (!canCopy()) throw PlatformError("The Wayland compositor offers no screen copies.");
  if (output >= g.outputs.size()) throw PlatformError("The output is gone.");
  if (width <= 0 || height <= 0) throw PlatformError("A capture needs a size of at least 1 x 1.");

  // state is declared before guard and so destroyed after it, which keeps the listener from
  // pointing at a dead Frame on a throw as well as on return.
  Frame state;
  FrameGuard guard{zwlr_screencopy_manager_v1_capture_output_region(
      g.manager, 0, g.outputs[output]->output, x, y, width, height)};
  if (!guard.frame) throw PlatformError("libwayland could not ask for a screen copy.");
  zwlr_screencopy_frame_v1_add_listener(guard.frame, &kFrameListener, &state);

  // Before version 3 the compositor names one layout and then waits.
  const bool listsOffers = g.managerVersion >= 3;
  link_->dispatchUntil(
      [&] { return state.failed || (listsOffers ? state.offersDone : !state.offers.empty()); },
      deadline);
  if (state.failed) throw PlatformError("The Wayland compositor could not copy the screen.");
  const auto offer = chooseScreencopyOffer(state.offers);
  if (!offer) throw PlatformError("The Wayland compositor offers no readable copy layout.");

  ShmBuffer buffer(g.shm, *offer);
  zwlr_screencopy_frame_v1_copy(guard.frame, buffer.buffer());
  // Until ready arrives the compositor may still be writing, so the pixels are read only after
  // this wait.
  link_->dispatchUntil([&] { return state.failed || state.ready; }, deadline);
  if (state.failed) throw PlatformError("The Wayland compositor could not copy the screen.");

  ScreencopyPixels pixels;
  // The size comes from the offer and not from the requested region, which is in logical pixels: a
  // 100 x 50 region on an output of scale 2 would typically come back as 200 x 100.
  pixels.width = offer->width;
  pixels.height = offer->height;
  pixels.stride = offer->stride;
  // chooseScreencopyOffer() accepts only formats that screencopyPixmanFormat() knows, so the
  // optional holds a value here.
  pixels.format = *screencopyPixmanFormat(offer->format);
  pixels.data.assign(buffer.data(), buffer.data() + buffer.size());
  if (state.yInvert) flipRows(pixels.data.data(), pixels.height, pixels.stride);
  return pixels;
}
