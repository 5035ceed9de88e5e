/*
 * Starts child processes in sessions of their own and brings up an X window manager on the current
 * display. The WindowManager constructor rebuilds the environment, launches the manager through
 * Started, then polls the X server for signs that it works, each check running only if the one
 * before it passed. The first failure is left in error_. The manager runs until the WindowManager
 * object goes, when its Started member signals the whole process group.
 */
#include "window_manager.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

Started::Started(const std::vector<std::string>& argv, int* stdoutRead) {
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutRead && pipe(fds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child leads a new session and so a new group whose id equals its pid, which lets the
  // destructor signal the group with -pid_.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (stdoutRead) {
    // The child holds its own copy; with this one closed, the reader gets end of file once the
    // writers are gone.
    if (fds[1] >= 0) close(fds[1]);
    *stdoutRead = fds[0];
  }
}

Started::~Started() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // Gives the process 50 tries of 50 ms, about 2.5 seconds, to end on SIGTERM before the group is
  // killed.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      kill(-pid_, SIGKILL);  // anything it left in its group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

namespace {

bool rootHas(Display* display, Atom property) {
  int count = 0;
  Atom* atoms = XListProperties(display, DefaultRootWindow(display), &count);
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || atoms[i] == property;
  if (atoms) XFree(atoms);
  return found;
}

bool managed(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display),
                     XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW,
                     &type, &format, &items, &after, &data);
  bool found = false;
  // Xlib returns format 32 data as an array of C longs, even where a long is 64 bits, so the ids
  // are read as unsigned long.
  if (data && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < items; ++i) found = found || ids[i] == window;
  }
  if (data) XFree(data);
  return found;
}

// The manager drops map requests that come while it starts: it is ready once
// a probe window shows in its client list (mapped again now and then until
// it does).
bool managesNewWindows(Display* display) {
  Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 30, 0, 0, 0);
  XClassHint hint{const_cast<char*>("probe"), const_cast<char*>("Probe")};
  XSetClassHint(display, probe, &hint);
  int tries = 0;
  const bool ready = waitFor([&] {
    // Remaps on polls 0, 10, 20 and so on, about every half second. Unmapping comes first since
    // mapping a window that is already mapped does nothing.
    if (tries++ % 10 == 0) {
      XUnmapWindow(display, probe);
      XMapWindow(display, probe);
      XSync(display, False);
    }
    return managed(display, probe);
  });
  XDestroyWindow(display, probe);
  XSync(display, False);
  return ready;
}

}  // namespace

WindowManager::WindowManager(Manager manager) {
  if (manager == Manager::none) return;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    error_ = "no X display: run under with-desktop";
    return;
  }
  // A test's private data directories hold no theme; without one openbox
  // gives up. The manager looks in the system's.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "XDG_DATA_DIRS=", 14) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0)
      env.emplace_back(*e);
  }
  // env -i drops the inherited environment, takes the NAME=value arguments as the new one and then
  // becomes the manager, keeping the pid. A missing manager program therefore still leaves a valid
  // pid(), since env itself did start.
  std::vector<std::string> argv{"/usr/bin/env", "-i"};
  argv.insert(argv.end(), env.begin(), env.end());
  if (manager == Manager::openbox) {
    argv.insert(argv.end(), {"openbox", "--sm-disable"});
  } else {
    argv.insert(argv.end(), {"xfwm4", "--compositor=on", "--replace"});
  }
  process_ = std::make_unique<Started>(argv);
  const char* name = manager == Manager::openbox ? "openbox" : "xfwm4";
  if (process_->pid() <= 0) {
    error_ = std::string(name) + " could not be started";
  } else if (!waitFor([&] {
               return rootHas(display, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False));
             })) {
    error_ = std::string(name) + " did not take the screen";
  } else if (!managesNewWindows(display)) {
    error_ = std::string(name) + " did not manage a new window";
  } else if (manager == Manager::xfwm4Compositing && !waitFor([&] {
               return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) !=
                      None;
             })) {
    error_ = "xfwm4 did not start compositing";
  }
  XCloseDisplay(display);
}
