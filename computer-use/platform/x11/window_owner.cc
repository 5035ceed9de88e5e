/*
 * Maps a window to a process id, through the server's own record of the client where X-Resource
 * 1.2 exists and through the window's _NET_WM_PID property elsewhere. The constructor settles the
 * route once, and each lookup follows it. Both routes report an unknown owner as 0.
 */
#include "platform/x11/window_owner.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <climits>

#include "platform/proc/process.h"

X11WindowOwners::X11WindowOwners(Display* display) : display_(display) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  // Client ids (and with them pids) came with version 1.2.
  resource_ = XResQueryExtension(display_, &eventBase, &errorBase) != False &&
              XResQueryVersion(display_, &major, &minor) != 0 &&
              (major > 1 || (major == 1 && minor >= 2));
}

std::int32_t X11WindowOwners::pidOf(Window window) {
  if (window == None) return 0;
  if (!resource_) return claimedPid(window);
  XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  // A failed query gives 0 and does not turn to the property, so a window's claim never stands in
  // for a server that can answer.
  if (XResQueryClientIds(display_, 1, &query, &count, &values) != Success) return 0;
  std::int32_t pid = 0;
  for (long i = 0; i < count && pid == 0; ++i) {
    pid_t value = XResGetClientPid(&values[i]);
    // -1 for a client whose pid the server does not know (a remote one).
    if (value > 0) pid = static_cast<std::int32_t>(value);
  }
  XResClientIdsDestroy(count, values);
  return pid;
}

std::int32_t X11WindowOwners::claimedPid(Window window) {
  Atom name = XInternAtom(display_, "_NET_WM_PID", True);
  if (name == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display_, window, name, 0, 1, False, XA_CARDINAL, &type, &format,
                                  &items, &after, &data);
  unsigned long value = 0;
  // Xlib delivers format-32 items as C longs, so the value is read as unsigned long even where
  // that is 64 bits wide.
  if (status == Success && data && type == XA_CARDINAL && format == 32 && items == 1) {
    value = *reinterpret_cast<const unsigned long*>(data);
  }
  if (data) XFree(data);
  // Tested before narrowing: 4294967295 would otherwise become -1.
  if (value == 0 || value > static_cast<unsigned long>(INT32_MAX)) return 0;
  auto claimed = static_cast<std::int32_t>(value);
  X11WindowOwner::ProcessFacts facts{Proc::alive(claimed), Proc::uid(claimed)};
  return X11WindowOwner::claimBelieved(claimed, facts, getuid()) ? claimed : 0;
}

namespace X11WindowOwner {

std::int32_t pid(Display* display, Window window) { return X11WindowOwners(display).pidOf(window); }

bool claimBelieved(std::int32_t claimed, const ProcessFacts& facts, uid_t ourUid) {
  // An unreadable uid counts as a mismatch, so the claim is refused.
  return claimed > 0 && facts.alive && facts.uid && *facts.uid == ourUid;
}

}  // namespace X11WindowOwner
