#pragma once
// One window property read from the server, freed on every path.

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace X11Capture {

// Property values come from other clients: at most this many 32-bit units
// (1 MiB) are read; a longer title is cut, which later clipping tolerates.
inline constexpr long kMaxPropertyUnits = 1 << 18;

class Property {
 public:
  Property(Display* display, Window window, Atom name, Atom type) {
    Atom actualType = None;
    unsigned long after = 0;
    if (XGetWindowProperty(display, window, name, 0, kMaxPropertyUnits, False, type, &actualType,
                           &format_, &count_, &after, &data_) != Success) {
      data_ = nullptr;
    }
    if (data_ && (actualType == None || (type != AnyPropertyType && actualType != type))) {
      XFree(data_);
      data_ = nullptr;
    }
    if (!data_) count_ = 0;
  }
  ~Property() {
    if (data_) XFree(data_);
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  [[nodiscard]] bool present() const { return data_ != nullptr; }
  // Format-32 items arrive as longs, whatever the size of long.
  [[nodiscard]] std::vector<unsigned long> items() const {
    if (!data_ || format_ != 32) return {};
    const auto* values = reinterpret_cast<const unsigned long*>(data_);
    return {values, values + count_};
  }
  [[nodiscard]] std::string text() const {
    if (!data_ || format_ != 8) return {};
    return {reinterpret_cast<const char*>(data_), count_};
  }

 private:
  unsigned char* data_ = nullptr;
  int format_ = 0;
  unsigned long count_ = 0;
};

}  // namespace X11Capture
