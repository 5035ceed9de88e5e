/*
 * Turns the state of an X display into a WindowSnapshot: one ClientWindow per client and the pid
 * behind the active window. A Reader resolves its atoms on construction, then takes the root's
 * size, lists the clients, gathers each one's facts and finally looks for the focus. Property
 * reads go through one helper that checks type and presence and owns the Xlib memory. A fact that
 * cannot be read mostly stays at its default, and only a window whose attributes are unreadable is
 * dropped.
 */
#include "platform/x11/window_reader.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <array>
#include <climits>
#include <memory>
#include <string_view>

#include "platform/x11/window_owner.h"

namespace X11Windows {
namespace {

// Bounds on what one property read may bring in, against a hostile client.
constexpr long kTextLongs = 1024;         // 4 KiB of text
// The limits count 32-bit units, so for lists of windows or atoms they are also the greatest
// number of entries read.
constexpr long kWindowListLongs = 65536;  // _NET_CLIENT_LIST entries
constexpr long kStateLongs = 64;          // _NET_WM_STATE atoms

// Positions shared by kAtomNames and Reader's atoms_. The eleven fixed names take 0 to 10, and the
// names from kChromeTypeAtoms follow from kFirstChromeType, which is 11.
enum AtomIndex {
  kNetClientList,
  kNetActiveWindow,
  kNetWmWindowType,
  kTypeNormal,
  kTypeDialog,
  kGtkApplicationId,
  kWmState,
  kNetWmState,
  kNetWmStateHidden,
  kNetWmName,
  kUtf8String,
  kFirstChromeType,
  kAtomCount = kFirstChromeType + kChromeTypeAtoms.size()
};

// The names must stand in the order of AtomIndex, because XInternAtoms fills atoms_ by position. A
// name inserted in only one of the two lists would shift the meaning of those after it.
constexpr std::array<const char*, kAtomCount> kAtomNames = [] {
  std::array<const char*, kAtomCount> names = {"_NET_CLIENT_LIST",
                                               "_NET_ACTIVE_WINDOW",
                                               "_NET_WM_WINDOW_TYPE",
                                               "_NET_WM_WINDOW_TYPE_NORMAL",
                                               "_NET_WM_WINDOW_TYPE_DIALOG",
                                               "_GTK_APPLICATION_ID",
                                               "WM_STATE",
                                               "_NET_WM_STATE",
                                               "_NET_WM_STATE_HIDDEN",
                                               "_NET_WM_NAME",
                                               "UTF8_STRING"};
  for (std::size_t i = 0; i < kChromeTypeAtoms.size(); ++i) {
    names[kFirstChromeType + i] = kChromeTypeAtoms[i];
  }
  return names;
}();

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

// One property value as Xlib delivers it; items are 8-bit bytes or, for
// format 32, C longs.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// Serves one read of one display. It borrows the connection and does not close it, so the display
// must stay open for as long as the Reader is used.
class Reader {
 public:
  explicit Reader(Display* display)
      : display_(display), root_(DefaultRootWindow(display)), owners_(display) {
    // Atoms that do not exist yet come back as None: no window can carry them,
    // and nothing is created on the server.
    XInternAtoms(display_, const_cast<char**>(kAtomNames.data()), kAtomCount, True, atoms_.data());
  }

  WindowSnapshot snapshot() {
    WindowSnapshot result;
    XWindowAttributes rootAttributes;
    // The root's size has to be known before the loop, since clientFacts measures windows against
    // it. If this call fails the size stays 0 and the off-screen test is skipped.
    if (XGetWindowAttributes(display_, root_, &rootAttributes)) {
      rootWidth_ = rootAttributes.width;
      rootHeight_ = rootAttributes.height;
    }
    for (Window window : clientWindows()) {
      if (auto facts = clientFacts(window)) result.windows.push_back(std::move(*facts));
    }
    // Without an active window activePid keeps its default; with one whose owner is unknown it
    // becomes 0.
    if (Window active = activeTopLevel(); active != None) result.activePid = pidOf(active);
    return result;
  }

 private:
  // Gives the property only if it exists with the requested type; AnyPropertyType accepts whatever
  // type it has. A None name returns early, as the atom was not on the server when this Reader
  // looked it up.
  std::optional<Property> property(Window window, Atom name, Atom type, long maxLongs) {
    if (name == None) return std::nullopt;
    Property p;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display_, window, name, 0, maxLongs, False, type, &p.type,
                                    &format, &p.items, &after, &data);
    // Ownership is taken before the checks below, so each early return frees the data too.
    p.data.reset(data);
    p.format = format;
    if (status != Success || p.type == None || !p.data) return std::nullopt;
    if (type != AnyPropertyType && p.type != type) return std::nullopt;
    return p;
  }

  std::vector<unsigned long> longs(Window window, Atom name, Atom type, long maxLongs) {
    std::optional<Property> p = property(window, name, type, maxLongs);
    // Other formats pack their items as chars or shorts, and reading those as longs would run past
    // the buffer.
    if (!p || p->format != 32) return {};
    const auto* values = reinterpret_cast<const unsigned long*>(p->data.get());
    return std::vector<unsigned long>(values, values + p->items);
  }

  // A copy: the property's data goes with the property.
  static std::optional<std::string> bytes(const std::optional<Property>& p) {
    if (!p || p->format != 8) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(p->data.get()), p->items);
  }

  std::vector<Window> clientWindows() {
    std::optional<Property> list =
        property(root_, atoms_[kNetClientList], XA_WINDOW, kWindowListLongs);
    // A list that is present but empty is an answer, namely no clients. The walk over the root's
    // children is used only when the property is missing or has the wrong type or format.
    if (list && list->format == 32) {
      const auto* ids = reinterpret_cast<const Window*>(list->data.get());
      return std::vector<Window>(ids, ids + list->items);
    }
    // No window manager: the top-level windows themselves, bottom to top.
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return {};
    // The unique_ptr frees the array when the function returns, including after an allocation
    // failure in the loop.
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    std::vector<Window> windows;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
      if (attributes.c_class != InputOutput) continue;
      // WM_CLASS serves as the mark of an application window here; its content is read later, in
      // clientFacts.
      if (!bytes(property(children[i], XA_WM_CLASS, AnyPropertyType, kTextLongs))) continue;
      // Toolkits keep never-mapped leader windows with WM_CLASS; only windows
      // that are on screen or minimised count.
      if (attributes.map_state != IsViewable && !iconic(children[i])) continue;
      windows.push_back(children[i]);
    }
    return windows;
  }

  bool iconic(Window window) {
    // The type of a WM_STATE property is the WM_STATE atom itself, so the same atom is passed
    // twice. The state is the first item, and a window without the property is not iconic.
    std::vector<unsigned long> state = longs(window, atoms_[kWmState], atoms_[kWmState], 2);
    return !state.empty() && state[0] == IconicState;
  }

  // Minimised, as the window manager says: ICCCM's iconic state, or the
  // EWMH hidden state that some managers set alone.
  bool minimised(Window window) {
    if (iconic(window)) return true;
    // If the atom does not exist no window can be in that state, which spares the property read.
    if (atoms_[kNetWmStateHidden] == None) return false;
    for (unsigned long state : longs(window, atoms_[kNetWmState], XA_ATOM, kStateLongs)) {
      if (state == atoms_[kNetWmStateHidden]) return true;
    }
    return false;
  }

  // The owner as the X server knows it, never what a window claims.
  std::int32_t pidOf(Window window) { return owners_.pidOf(window); }

  std::optional<std::string> title(Window window) {
    // The UTF-8 name wins even when it is empty, because bytes then returns an empty string and
    // not an absent value. WM_NAME is read only if _NET_WM_NAME is missing or has another type or
    // format.
    auto name = bytes(property(window, atoms_[kNetWmName], atoms_[kUtf8String], kTextLongs));
    if (!name) name = bytes(property(window, XA_WM_NAME, AnyPropertyType, kTextLongs));
    if (!name) return std::nullopt;
    return AppFacts::text(*name);
  }

  // The attribute read doubles as the test that the window still exists. If the window vanishes
  // after it, the later reads find nothing and the entry is still returned, with whatever facts
  // were gathered.
  std::optional<ClientWindow> clientFacts(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    ClientWindow facts;
    facts.pid = pidOf(window);
    facts.overrideRedirect = attributes.override_redirect != False;
    facts.viewable = attributes.map_state == IsViewable;
    facts.iconic = minimised(window);
    facts.title = title(window);
    // A window may list several types in order of preference; only the first is asked for.
    std::vector<unsigned long> types = longs(window, atoms_[kNetWmWindowType], XA_ATOM, 1);
    if (!types.empty()) facts.type = typeOf(types[0]);
    if (facts.viewable && rootWidth_ > 0) {
      int x = 0;
      int y = 0;
      Window child = None;
      // The attributes place a window relative to its parent, which may be a window manager's
      // frame. Translating its corner 0,0 gives root coordinates: a client at 4,20 inside a
      // borderless frame at 100,50 comes out at 104,70.
      if (XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child)) {
        facts.offScreen =
            AppFacts::offScreen(x, y, attributes.width, attributes.height, rootWidth_, rootHeight_);
      }
    }
    if (auto id = bytes(property(window, atoms_[kGtkApplicationId], AnyPropertyType, kTextLongs))) {
      facts.applicationId = AppFacts::text(*id);
    }
    if (auto wmClass = bytes(property(window, XA_WM_CLASS, AnyPropertyType, kTextLongs))) {
      AppFacts::WmClass parsed = AppFacts::parseWmClass(*wmClass);
      facts.classInstance = std::move(parsed.instance);
      facts.className = std::move(parsed.className);
    }
    return facts;
  }

  WindowType typeOf(Atom type) const {
    // Known types missing from the server are held as None in atoms_, so a None type would match
    // the first of those if it were not sorted out here.
    if (type == None) return WindowType::Other;
    if (type == atoms_[kTypeNormal]) return WindowType::Normal;
    if (type == atoms_[kTypeDialog]) return WindowType::Dialog;
    for (std::size_t i = 0; i < kChromeTypeAtoms.size(); ++i) {
      if (type == atoms_[kFirstChromeType + i]) return WindowType::Chrome;
    }
    return WindowType::Other;
  }

  // The top-level window that holds the focus: the window manager's active
  // window, else the input focus and its ancestor just below the root.
  Window activeTopLevel() {
    std::vector<unsigned long> active = longs(root_, atoms_[kNetActiveWindow], XA_WINDOW, 1);
    // A missing property and a value of None both lead to the input focus.
    if (!active.empty() && active[0] != None) return active[0];
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // Climbs from the focused window to the one whose parent is the root: for a text field inside
    // a panel inside a window, the window is returned. None and PointerRoot name no real window,
    // and the root has no top-level ancestor, so these end the search with None.
    while (focus != None && focus != PointerRoot && focus != root_) {
      Window rootReturn = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, focus, &rootReturn, &parent, &children, &count)) return None;
      if (children) XFree(children);
      if (parent == root_) return focus;
      focus = parent;
    }
    return None;
  }

  Display* display_;
  Window root_;
  // Indexed by AtomIndex; an entry is None when the server had no such atom at construction.
  std::array<Atom, kAtomCount> atoms_{};
  // 0 means that the root's size is not known.
  long rootWidth_ = 0;
  long rootHeight_ = 0;
  X11WindowOwners owners_;
};

}  // namespace

// Each call builds a new Reader, so atoms created since the last read are picked up.
WindowSnapshot read(Display* display) { return Reader(display).snapshot(); }

}  // namespace X11Windows
