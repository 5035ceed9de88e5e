#pragma once
// Port: reading other apps' user interfaces through the accessibility service.
// Exists so that it can be replaced by a fake in tests.
//
// Threading: every call of one Accessibility object happens on one thread (the
// accept thread in service mode, the main thread in probe mode); adapters may
// rely on that. Reads never throw: whatever cannot be read is absent.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One element of another app's interface (application, window, control).
// Owned through ElementRef; the adapter releases its resources when the last
// reference goes.
class Element {
 public:
  virtual ~Element() = default;
};
using ElementRef = std::shared_ptr<const Element>;

// The attributes the inspection service reads.
enum class Attr {
  Windows,      // "AXWindows" of an application: list of elements
  Main,         // "AXMain": boolean
  Minimized,    // "AXMinimized": boolean
  Title,        // "AXTitle": text
  Position,     // "AXPosition": geometry value, a point
  Size,         // "AXSize": geometry value, a size
  Children,     // "AXChildren": list of elements
  Role,         // "AXRole": text such as "AXButton"
  Subrole,      // "AXSubrole": text such as "AXSecureTextField"
  Description,  // "AXDescription": text
  Value,        // "AXValue": text, number or boolean (never read for secure fields)
  Enabled,      // "AXEnabled": boolean
  Focused,      // "AXFocused": boolean
};

// A geometry value. Its kind says what it holds; reading it as another kind
// gives zeros, as the service's own value type does.
struct GeometryValue {
  enum class Kind { Point, Size, Other };
  Kind kind = Kind::Other;
  double first = 0;   // x or width
  double second = 0;  // y or height
};

// What an attribute read gives. monostate means absent (failed, no value).
// Numbers keep their integer or floating form.
using AttrValue = std::variant<std::monostate, std::string, bool, std::int64_t, double,
                               std::vector<ElementRef>, std::vector<std::string>, GeometryValue>;

// Lets an adapter fetch a whole subtree in one go. While a WalkScope lives,
// reads of the elements below the window may be answered from that fetch;
// when it ends, nothing of it is kept. Answers must equal per-element reads.
class WalkScope {
 public:
  virtual ~WalkScope() = default;
  // Whether the fetch was cut short (out of time, or the app stopped
  // answering): some reads of the elements it holds are then absent that the
  // app would have answered, and a walk over them is not whole.
  [[nodiscard]] virtual bool cutShort() const { return false; }
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Bounds every call from now until the next setDeadline: none waits past
  // deadline, and once it has passed every read is absent at once.
  virtual void setDeadline(std::chrono::steady_clock::time_point deadline) { (void)deadline; }

  // Whether this process may read other apps.
  virtual bool trusted() = 0;
  // Asks for the permission (shows the system's prompt where there is one).
  // The outcome is not reported.
  virtual void promptTrust() = 0;

  // The application element for a process id, with the 2-second messaging
  // timeout applied. Never null: for an unknown pid every read is absent.
  virtual ElementRef application(std::int32_t pid) = 0;

  // One attribute read; absent on any failure.
  virtual AttrValue attribute(const ElementRef& element, Attr attr) = 0;
  // The element's action names (such as "AXPress"), in the service's order;
  // absent when they cannot be read.
  virtual std::optional<std::vector<std::string>> actionNames(const ElementRef& element) = 0;

  // Whether the frames of this window and of its elements are in screen
  // coordinates. False where the system cannot place the window: they are
  // then relative to the window, which is at 0,0.
  virtual bool framesOnScreen(const ElementRef& window) {
    (void)window;
    return true;
  }

  // Optional bulk fetch before a walk of `window` that visits at most maxNodes
  // elements and reads children only above maxDepth. May return null.
  virtual std::unique_ptr<WalkScope> beginWalk(const ElementRef& window, std::int64_t maxNodes,
                                               int maxDepth) {
    (void)window;
    (void)maxNodes;
    (void)maxDepth;
    return nullptr;
  }
};
