#pragma once
// What X11 itself says about the fixture apps' windows, read here apart from
// the adapters: where a window's client area is, whether it is iconic; and
// the independent walk's GTK 4 records placed on the screen by that.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

class X11Truth {
 public:
  struct Client {
    Window window = 0;
    WindowRect area;  // root coordinates, without decorations and shadows
  };

  X11Truth() : display_(XOpenDisplay(nullptr)) {}
  ~X11Truth() {
    if (display_) XCloseDisplay(display_);
  }
  X11Truth(const X11Truth&) = delete;
  X11Truth& operator=(const X11Truth&) = delete;
  [[nodiscard]] bool ok() const { return display_ != nullptr; }

  // The viewable window titled so (under a reparenting manager, inside its
  // frame): its X window translated to the root, less its own shadows.
  std::optional<Client> client(const std::string& title) {
    const Window found = search(DefaultRootWindow(display_), title, 0);
    if (found == 0) return std::nullopt;
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(display_, found, &attributes) ||
        !XTranslateCoordinates(display_, found, DefaultRootWindow(display_), 0, 0, &x, &y,
                               &child)) {
      return std::nullopt;
    }
    const std::vector<long> shadow = longs(found, "_GTK_FRAME_EXTENTS", XA_CARDINAL);
    long left = 0, right = 0, top = 0, bottom = 0;
    if (shadow.size() == 4) {
      left = shadow[0];
      right = shadow[1];
      top = shadow[2];
      bottom = shadow[3];
    }
    return Client{found,
                  {static_cast<double>(x + left), static_cast<double>(y + top),
                   static_cast<double>(attributes.width - left - right),
                   static_cast<double>(attributes.height - top - bottom)}};
  }

  bool iconify(Window window) {
    const bool sent = XIconifyWindow(display_, window, DefaultScreen(display_)) != 0;
    XSync(display_, False);
    return sent;
  }

  bool iconic(Window window) {
    const std::vector<long> state =
        longs(window, "WM_STATE", XInternAtom(display_, "WM_STATE", False));
    return !state.empty() && state[0] == IconicState;
  }

 private:
  Window search(Window window, const std::string& title, int depth) {
    if (depth > 0 && title == text(window)) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, window, &attributes) &&
          attributes.map_state == IsViewable) {
        return window;
      }
    }
    if (depth >= 3) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      found = search(children[i], title, depth + 1);
    }
    if (children) XFree(children);
    return found;
  }

  std::string text(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 256,
                       False, XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items,
                       &after, &data);
    std::string out;
    if (data && format == 8) out.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return out;
  }

  std::vector<long> longs(Window window, const char* property, Atom wanted) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 16, False,
                       wanted, &type, &format, &items, &after, &data);
    std::vector<long> out;
    if (data && format == 32) {
      const auto* values = reinterpret_cast<const long*>(data);
      out.assign(values, values + items);
    }
    if (data) XFree(data);
    return out;
  }

  Display* display_;
};

// GTK 4 gives extents relative to its window: the independent walk's records
// placed where X11 shows the window, the window itself framed by its client
// area. Where nothing composites, GTK 4 draws an even border around a window
// with its own title bar, inside the client area: the window's own origin is
// past it.
inline void placeGtk4(std::vector<nlohmann::json>& records, const WindowRect& area) {
  if (records.empty() || !records[0]["size"].is_array()) return;
  const double left = (area.width - records[0]["size"][1].get<double>()) / 2;
  const double top = (area.height - records[0]["size"][2].get<double>()) / 2;
  for (nlohmann::json& record : records) {
    if (record["depth"] == 0) {
      record["position"] = nlohmann::json{"point", area.x, area.y};
      record["size"] = nlohmann::json{"size", area.width, area.height};
    } else if (record["position"].is_array()) {
      record["position"][1] = record["position"][1].get<double>() + area.x + left;
      record["position"][2] = record["position"][2].get<double>() + area.y + top;
    }
  }
}

// A frame record of the helper's reply as a rectangle (-1 for what is absent).
inline WindowRect frameOf(const nlohmann::json& frame) {
  return {frame.value("x", -1.0), frame.value("y", -1.0), frame.value("w", -1.0),
          frame.value("h", -1.0)};
}

inline std::string describe(const WindowRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// The first record (window or element) of this title.
inline const nlohmann::json* titled(const nlohmann::json& records, const std::string& title) {
  for (const nlohmann::json& e : records) {
    if (e.value("title", "") == title) return &e;
  }
  return nullptr;
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
