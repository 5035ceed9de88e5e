#pragma once
// The accessibility adapter with window frames made the X11 client area.
// Toolkits report a top-level window's frame differently (GTK 3: the window
// manager's frame with its decorations, or the whole client-side decorated
// window with its shadows); the capture candidates' frames are the client
// area, and so are the frames of an app's windows read through this wrapper.
// A window whose reported frame means none of its app's X11 windows (the
// Java ATK wrapper gives -1 for a frame and a dialog's place off by its
// owner's) is found by its title instead. Everything else passes through
// unchanged.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/accessibility.h"
#include "platform/screen_capture.h"
#include "platform/x11/client_frames.h"

class X11FramedAccessibility final : public Accessibility {
 public:
  // An app's viewable X11 windows; absent when X11 does not answer.
  using WindowLister =
      std::function<std::optional<std::vector<X11ClientFrames::OwnedWindow>>(std::int32_t pid)>;
  explicit X11FramedAccessibility(std::unique_ptr<Accessibility> inner,
                                  WindowLister lister = X11ClientFrames::windowsOf);

  void setDeadline(std::chrono::steady_clock::time_point deadline) override {
    scaledWindow_.reset();
    inner_->setDeadline(deadline);
  }
  bool trusted() override { return inner_->trusted(); }
  void promptTrust() override { inner_->promptTrust(); }
  ElementRef application(std::int32_t pid) override;
  // "AXWindows" of an application marks its windows and leaves out those
  // with no X11 window on screen and those whose X11 window is desktop chrome
  // (a dock, a menu, a window parked off screen); "AXPosition" and
  // "AXSize" of such a window are those of the X11 client area that the
  // reported frame means, else of the only other window titled as it is
  // (else as reported).
  AttrValue attribute(const ElementRef& element, Attr attr) override;
  std::optional<std::vector<std::string>> actionNames(const ElementRef& element) override {
    return inner_->actionNames(element);
  }
  // The window's elements read from here to the next request are in its
  // toolkit's pixels: their frames are turned into X pixels (GTK at window
  // scale 2 counts two X pixels as one).
  std::unique_ptr<WalkScope> beginWalk(const ElementRef& window, std::int64_t maxNodes,
                                       int maxDepth) override;
  bool framesOnScreen(const ElementRef& window) override { return inner_->framesOnScreen(window); }

 private:
  struct Known {
    std::weak_ptr<const Element> element;  // tells a reused address apart
    std::int32_t pid = 0;
    bool window = false;  // else the application
    bool looked = false;  // the client area was looked up
    std::optional<WindowRect> area;
    bool chrome = false;  // the X11 window it means is desktop chrome
    double scale = 1;     // X pixels per toolkit pixel in its frames
    // Where the toolkit says the window is, and where that is in X pixels.
    std::pair<double, double> reported{0, 0};
    std::pair<double, double> placed{0, 0};
  };
  // The app's X11 windows as read once for a listing of its windows.
  using Owned = std::optional<std::vector<X11ClientFrames::OwnedWindow>>;
  Known* known(const ElementRef& element);
  void remember(const ElementRef& element, std::int32_t pid, bool window);
  std::optional<WindowRect> clientArea(const ElementRef& window, Known& entry,
                                       const Owned* owned = nullptr);
  // Windows whose frames placed none, placed by their titles.
  void placeByTitle(const std::vector<ElementRef>& windows, const Owned& owned);
  // A window with a frame that no viewable X11 window of its app has, while
  // the app has some and the window is not minimised: nothing of it shows.
  bool unmapped(const ElementRef& window, const Owned& owned);
  bool chrome(const ElementRef& window);
  // An element's frame of the scaled window being read, into X pixels.
  void scaleToX11(AttrValue& value);

  std::unique_ptr<Accessibility> inner_;
  WindowLister lister_;
  // The window whose elements are being read, when its toolkit counts in
  // pixels of its own.
  std::weak_ptr<const Element> scaledWindow_;
  // Elements handed out that are still alive somewhere; pruned as they go.
  std::map<const Element*, Known> known_;
};
