#include "platform/x11/connection.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/platform_error.h"

namespace {

struct ErrorRecord {
  bool present = false;
  unsigned char code = 0;
};

// The first error of each open capture connection since its last check.
// Written by the error handler, which runs on the thread that reads the
// connection's replies.
std::mutex recordsMutex;
std::map<Display*, ErrorRecord>& records() {
  static auto* map = new std::map<Display*, ErrorRecord>();
  return *map;
}

int recordError(Display* display, XErrorEvent* event) {
  const std::lock_guard lock(recordsMutex);
  auto it = records().find(display);
  if (it != records().end() && !it->second.present) it->second = {true, event->error_code};
  return 0;
}

// Xlib then calls the connection's exit handler, which marks it lost.
int ignoreLoss(Display*) { return 0; }

}  // namespace

X11ErrorScope::X11ErrorScope()
    : previous_(XSetErrorHandler(recordError)), previousIo_(XSetIOErrorHandler(ignoreLoss)) {}

X11ErrorScope::~X11ErrorScope() {
  XSetIOErrorHandler(previousIo_);
  XSetErrorHandler(previous_);
}

std::unique_ptr<X11CaptureConnection> X11CaptureConnection::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  return std::unique_ptr<X11CaptureConnection>(new X11CaptureConnection(display));
}

X11CaptureConnection::X11CaptureConnection(Display* display)
    : display_(display), root_(DefaultRootWindow(display)) {
  {
    const std::lock_guard lock(recordsMutex);
    records()[display_] = {};
  }
  // Without this Xlib ends the process when the server goes away.
  XSetIOErrorExitHandler(display_, onLost, this);
}

X11CaptureConnection::~X11CaptureConnection() {
  // Also a lost connection: Xlib then skips the final round trip and only
  // frees the connection and closes its socket. Calls are serialised by the
  // owner, so no other thread is inside Xlib with this display.
  XCloseDisplay(display_);
  const std::lock_guard lock(recordsMutex);
  records().erase(display_);
}

void X11CaptureConnection::onLost(Display*, void* self) {
  static_cast<X11CaptureConnection*>(self)->lost_ = true;
}

Atom X11CaptureConnection::atom(const char* name) { return XInternAtom(display_, name, False); }

std::optional<std::string> X11CaptureConnection::takeError() {
  if (!lost_) XSync(display_, False);
  if (lost_) throw PlatformError("The connection to the X server was lost.");
  ErrorRecord record;
  {
    const std::lock_guard lock(recordsMutex);
    auto& slot = records()[display_];
    record = slot;
    slot = {};
  }
  if (!record.present) return std::nullopt;
  char text[256] = {};
  XGetErrorText(display_, record.code, text, sizeof text);
  return std::string(text);
}

void X11CaptureConnection::check(const char* call) {
  if (auto error = takeError()) throw PlatformError(std::string(call) + ": " + *error);
}

bool X11CaptureConnection::failed() { return takeError().has_value(); }
