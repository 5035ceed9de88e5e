/*
 * Lists the windows that can be captured, topmost first. The root's children give the stacking
 * order and the client list gives the candidates; each client is tied to the root child that holds
 * it, sorted by that child's level, and only then read in detail. Failure to read the root is
 * thrown, while a window that disappears on the way is skipped. topLevel also serves callers that
 * need the root child holding a given window.
 */
#include "platform/x11/windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <map>

#include "platform/x11/property.h"
#include "platform/x11/client_area.h"
#include "platform/x11/window_owner.h"
#include "platform/platform_error.h"

namespace {

using X11Capture::Property;

struct Atoms {
  Atom clientList, wmName, utf8, windowType, typeDesktop;
};

Atoms atoms(X11CaptureConnection& c) {
  return {c.atom("_NET_CLIENT_LIST"), c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"),
          c.atom("_NET_WM_WINDOW_TYPE"), c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")};
}

std::vector<Window> rootChildren(X11CaptureConnection& c) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(c.display(), c.root(), &root, &parent, &children, &count)) {
    c.check("XQueryTree");
    // Reached when check returns without throwing; it keeps an unreadable root from passing for
    // one without children.
    throw PlatformError("XQueryTree: the root window cannot be read");
  }
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  return list;
}

// Only the presence of WM_CLASS matters, but Xlib allocates both strings, so they are freed here.
bool hasClass(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return true;
}

// WM_NAME in whatever encoding it was set (STRING, COMPOUND_TEXT), as UTF-8.
std::optional<std::string> legacyName(Display* display, Window window, Atom utf8) {
  XTextProperty property{};
  if (!XGetWMName(display, window, &property) || !property.value) return std::nullopt;
  std::optional<std::string> name;
  if (property.encoding == utf8 && property.format == 8) {
    name.emplace(reinterpret_cast<const char*>(property.value), property.nitems);
  } else {
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters that could not be converted and still comes with a
    // usable list; only negative values are errors.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
      std::string joined;
      // A property may hold several strings, which are joined without a separator: "ab" and "cd"
      // become "abcd".
      for (int i = 0; i < count; ++i) joined += list[i];
      name = std::move(joined);
      XFreeStringList(list);
    }
  }
  XFree(property.value);
  return name;
}

// The window as a capture candidate; absent when it is not on screen, is a
// desktop window, or vanished while being read.
std::optional<CaptureWindow> readWindow(X11CaptureConnection& c, const Atoms& a,
                                        X11WindowOwners& owners, Window window) {
  Display* d = c.display();
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, window, &attributes)) {
    (void)c.failed();
    return std::nullopt;
  }
  if (attributes.map_state != IsViewable) return std::nullopt;

  const Property type(d, window, a.windowType, XA_ATOM);
  // One desktop entry anywhere among the types leaves the window out.
  for (unsigned long t : type.items()) {
    if (t == a.typeDesktop) return std::nullopt;
  }

  const auto geometry = X11ClientArea::read(c, window);
  if (!geometry) return std::nullopt;
  CaptureWindow result;
  result.id = window;
  result.frame = geometry->client;
  // An unknown owner comes back as 0 and leaves ownerPid as it was, so 0 is not passed on as a
  // pid.
  if (const std::int32_t pid = owners.pidOf(window); pid > 0) result.ownerPid = pid;
  const Property name(d, window, a.wmName, a.utf8);
  // An empty _NET_WM_NAME still counts as present and gives an empty title; WM_NAME is used only
  // when the property is missing or not of the UTF-8 type.
  if (name.present()) {
    result.title = name.text();
  } else {
    result.title = legacyName(d, window, a.utf8);
  }
  // An error reported at this point drops the window whole, so that no half-read entry is listed.
  if (c.failed()) return std::nullopt;
  return result;
}

}  // namespace

namespace X11Capture {

Window topLevel(X11CaptureConnection& c, Window window) {
  // Each round moves up one parent, and the limit ends the climb after 64 queries. A direct child
  // of the root is returned in the first round.
  for (int depth = 0; depth < 64; ++depth) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(c.display(), window, &root, &parent, &children, &count)) {
      c.check("XQueryTree");
      throw PlatformError("XQueryTree: the window cannot be read");
    }
    if (children) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
  throw PlatformError("XQueryTree: the window is nested too deeply");
}

std::vector<CaptureWindow> listWindows(X11CaptureConnection& c) {
  const Atoms a = atoms(c);
  Display* d = c.display();
  const std::vector<Window> stack = rootChildren(c);  // bottom to top

  std::vector<Window> clients;
  const Property clientList(d, c.root(), a.clientList, XA_WINDOW);
  if (clientList.present()) {
    for (unsigned long w : clientList.items()) clients.push_back(w);
  } else {
    for (Window w : stack) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(d, w, &attributes) && attributes.c_class == InputOutput &&
          hasClass(d, w)) {
        clients.push_back(w);
      }
    }
    (void)c.failed();
  }

  // Stacking order: a client managed by a window manager sits inside a frame,
  // and the frames are what the root stacks.
  std::map<Window, std::size_t> level;
  // Levels are positions in the stack, 0 being the bottom. With a stack of A, F, B and a client C
  // inside F, A has level 0 and C takes F's level, 1.
  for (std::size_t i = 0; i < stack.size(); ++i) level[stack[i]] = i;
  std::vector<std::pair<std::size_t, Window>> ordered;
  for (Window client : clients) {
    Window top = client;
    if (!level.count(client)) {
      try {
        top = topLevel(c, client);
      } catch (const PlatformError&) {
        // A lost connection would fail for the remaining clients as well, so it goes to the
        // caller; otherwise only this client is skipped.
        if (c.lost()) throw;
        continue;  // vanished meanwhile
      }
    }
    const auto it = level.find(top);
    // A client whose root child appeared after the stack was read has no level and is left out.
    if (it != level.end()) ordered.emplace_back(it->second, client);
  }
  // The higher level goes first, so C comes before A in the example above. Clients sharing one
  // frame keep the order of the client list.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });

  X11WindowOwners owners(d);
  std::vector<CaptureWindow> windows;
  for (const auto& entry : ordered) {
    if (auto window = readWindow(c, a, owners, entry.second)) windows.push_back(std::move(*window));
  }
  c.check("reading the window list");
  return windows;
}

}  // namespace X11Capture
