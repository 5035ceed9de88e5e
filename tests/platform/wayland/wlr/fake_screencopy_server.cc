/*
 * Plays the compositor's end of the screen copy protocol over a real socket. The constructor
 * points the environment at a temporary directory, registers an output and a copy manager, and
 * starts a thread that runs the event loop. A capture request goes through startFrame, which
 * records the region and sends the scripted offers; the client's copy request then fills its
 * buffer and reports ready. The server pointer travels as user data from the manager global to the
 * manager resource to each frame, which is how the handlers reach the script and the region.
 */
#include "fake_screencopy_server.h"

#include <stdlib.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstring>
#include <filesystem>

#include "wlr-screencopy-unstable-v1-server-protocol.h"

namespace {

constexpr std::int32_t kOutputWidth = 640;
constexpr std::int32_t kOutputHeight = 480;

// Serves as the destroy request of both manager and frame; libwayland keeps a resource alive until
// its handler destroys it.
void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

void bindOutput(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* r = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
  if (!r) return;
  wl_resource_set_implementation(r, nullptr, nullptr, nullptr);
  wl_output_send_geometry(r, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "fake", "fake",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, kOutputWidth, kOutputHeight, 60000);
  // A client may bind an older version, so events are sent only from the version that knows them;
  // done comes last because it closes the batch.
  if (version >= 2) wl_output_send_scale(r, 1);
  if (version >= 4) wl_output_send_name(r, "FAKE-1");
  if (version >= 2) wl_output_send_done(r);
}

void copy(wl_client*, wl_resource* frame, wl_resource* buffer) {
  auto* server = static_cast<FakeScreencopyServer*>(wl_resource_get_user_data(frame));
  const auto& script = server->script;
  // With no event sent, the frame stays pending, as with a compositor that has stalled.
  if (script.silentOnCopy) return;
  wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
  // Null means the buffer was not made from shared memory, so there are no pixels to write.
  if (!shm) {
    zwlr_screencopy_frame_v1_send_failed(frame);
    return;
  }
  const std::int32_t height = wl_shm_buffer_get_height(shm);
  const std::int32_t width = wl_shm_buffer_get_width(shm);
  const std::int32_t stride = wl_shm_buffer_get_stride(shm);
  // The begin and end pair lets libwayland handle a client that shrinks its pool while the pixels
  // are being written.
  wl_shm_buffer_begin_access(shm);
  auto* data = static_cast<std::uint8_t*>(wl_shm_buffer_get_data(shm));
  for (std::int32_t row = 0; row < height; ++row) {
    // With yInvert and height 4, memory row 0 holds image row 3 and so gets the bottom value. For
    // an odd height the middle row counts as bottom: 3 / 2 is 1, so only image row 0 is top.
    const std::int32_t imageRow = script.yInvert ? height - 1 - row : row;
    const std::uint32_t value = imageRow < height / 2 ? script.top : script.bottom;
    // The stride is in bytes, so the offset is added before the cast to 32-bit pixels.
    auto* pixels = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
    for (std::int32_t x = 0; x < width; ++x) pixels[x] = value;
  }
  wl_shm_buffer_end_access(shm);
  // Flags must precede ready, which ends the frame.
  zwlr_screencopy_frame_v1_send_flags(frame,
                                      script.yInvert ? ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT : 0);
  zwlr_screencopy_frame_v1_send_ready(frame, 0, 0, 0);
}

// Copies at once instead of waiting for damage, and sends no damage event.
void copyWithDamage(wl_client* client, wl_resource* frame, wl_resource* buffer) {
  copy(client, frame, buffer);
}

// The entries are positional and must follow the order of the requests in the protocol.
const struct zwlr_screencopy_frame_v1_interface kFrameImpl = {copy, destroyResource,
                                                              copyWithDamage};

void startFrame(wl_client* client, wl_resource* manager, std::uint32_t id, std::int32_t x,
                std::int32_t y, std::int32_t width, std::int32_t height) {
  auto* server = static_cast<FakeScreencopyServer*>(wl_resource_get_user_data(manager));
  server->region[0] = x;
  server->region[1] = y;
  server->region[2] = width;
  server->region[3] = height;
  const int version = wl_resource_get_version(manager);
  wl_resource* frame = wl_resource_create(client, &zwlr_screencopy_frame_v1_interface, version, id);
  if (!frame) return;
  wl_resource_set_implementation(frame, &kFrameImpl, server, nullptr);
  for (const ScreencopyOffer& o : server->script.offers) {
    zwlr_screencopy_frame_v1_send_buffer(frame, o.format, o.width, o.height, o.stride);
  }
  // Version 3 introduced this event to mark the end of the offers; older clients must not receive
  // it.
  if (version >= 3) zwlr_screencopy_frame_v1_send_buffer_done(frame);
}

void captureOutput(wl_client* client, wl_resource* manager, std::uint32_t id, std::int32_t,
                   wl_resource*) {
  startFrame(client, manager, id, 0, 0, kOutputWidth, kOutputHeight);
}

void captureRegion(wl_client* client, wl_resource* manager, std::uint32_t id, std::int32_t,
                   wl_resource*, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height) {
  startFrame(client, manager, id, x, y, width, height);
}

const struct zwlr_screencopy_manager_v1_interface kManagerImpl = {captureOutput, captureRegion,
                                                                  destroyResource};

void bindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* r = wl_resource_create(client, &zwlr_screencopy_manager_v1_interface,
                                      static_cast<int>(version), id);
  if (r) wl_resource_set_implementation(r, &kManagerImpl, data, nullptr);
}

}  // namespace

FakeScreencopyServer::FakeScreencopyServer(Script s) : script(std::move(s)) {
  char pattern[] = "/tmp/wlr-fake-compositor-XXXXXX";
  dir_ = mkdtemp(pattern);
  // Must come before the socket is added, since libwayland places the socket in this directory.
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-fake", 1);
  display = wl_display_create();
  wl_display_add_socket(display, "wayland-fake");
  wl_display_init_shm(display);
  wl_display_add_shm_format(display, 0x34324258);  // XBGR8888
  wl_global_create(display, &wl_output_interface, 4, this, bindOutput);
  wl_global_create(display, &zwlr_screencopy_manager_v1_interface, 3, this, bindManager);
  // Started last, so the globals exist before the loop thread takes over the display.
  loop_ = std::thread([this] {
    wl_event_loop* loop = wl_display_get_event_loop(display);
    while (!stop_) {
      wl_display_flush_clients(display);
      // The 20 ms timeout bounds how long an idle loop takes to notice stop_. Replies queued by
      // handlers go out with the flush of the next round.
      wl_event_loop_dispatch(loop, 20);
    }
  });
}

FakeScreencopyServer::~FakeScreencopyServer() {
  stop_ = true;
  // The loop must have ended before the display is torn down, as both use it without a lock.
  loop_.join();
  wl_display_destroy_clients(display);
  wl_display_destroy(display);
  std::filesystem::remove_all(dir_);
  unsetenv("WAYLAND_DISPLAY");
}

// Holds zeros until the first capture. The four values are loaded one by one, so they belong
// together only when no capture request is being handled meanwhile.
std::vector<std::int32_t> FakeScreencopyServer::lastRegion() const {
  return {region[0], region[1], region[2], region[3]};
}
