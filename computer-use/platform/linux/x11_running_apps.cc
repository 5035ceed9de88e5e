// Running apps on an X11 desktop: the processes that own top-level client
// windows (through _NET_WM_PID), with their facts from the windows and /proc.
#include <X11/Xlib.h>

#include "platform/linux/linux_platform.h"
#include "platform/linux/proc_process.h"
#include "platform/linux/x11_app_facts.h"
#include "platform/linux/x11_window_reader.h"

namespace {

// A window can vanish between listing and reading it; the request that hits
// it fails (and is skipped) instead of ending the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// When the server goes away mid-call, Xlib calls both of these, marks the
// connection dead and fails every later call on it; the defaults would end
// the process instead.
int ignoreIoError(Display*) { return 0; }
void keepRunningAfterIoError(Display*, void*) {}

// One display connection per call, so that every answer is read afresh and a
// restarted server is simply found again. Opened and used on the calling
// thread only (the accept thread).
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    // The handlers are process-wide; put back whatever another user had set.
    previous_ = XSetErrorHandler(ignoreXError);
    previousIo_ = XSetIOErrorHandler(ignoreIoError);
    XSetIOErrorExitHandler(display_, keepRunningAfterIoError, nullptr);
  }
  ~Connection() {
    if (!display_) return;
    XCloseDisplay(display_);
    XSetIOErrorHandler(previousIo_);
    XSetErrorHandler(previous_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The client windows, or nothing when there is no X display.
  WindowSnapshot snapshot() { return display_ ? X11Windows::read(display_) : WindowSnapshot{}; }

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
  XIOErrorHandler previousIo_ = nullptr;
};

class LinuxRunningApps : public RunningApps {
 public:
  std::vector<RunningApp> list() override {
    return AppFacts::list(Connection().snapshot(), Proc::comm);
  }

  std::optional<RunningApp> find(std::int32_t pid) override {
    if (!Proc::alive(pid)) return std::nullopt;
    return AppFacts::forProcess(pid, Connection().snapshot(), Proc::comm);
  }
};

}  // namespace

std::unique_ptr<RunningApps> makeLinuxRunningApps() { return std::make_unique<LinuxRunningApps>(); }
