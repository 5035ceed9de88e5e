#pragma once
// Window capture on an X11 display.

#include <memory>
#include <mutex>

#include "platform/screen_capture.h"

// Construction only records state: no connection, no thread (probe mode
// builds this too). The first window list or capture opens a connection of its
// own, redirects the windows through Composite and keeps both (and the
// shared-memory segment) for later calls; every answer is read afresh.
// Calls are serialised, so they may come from any thread one after another.
class LinuxScreenCapture : public ScreenCapture {
 public:
  LinuxScreenCapture();
  ~LinuxScreenCapture() override;

  // An X display can be opened and its root window's pixels read.
  bool accessGranted() override;
  // X11 has no permission prompt.
  void requestAccess() override {}
  std::vector<CaptureWindow> windows() override;
  Image capture(const CaptureWindow& window, std::uint32_t width, std::uint32_t height) override;

 private:
  struct Session;  // the connection and its grabber
  Session& session();
  // Forgets a connection whose server went away, so the next call reconnects.
  void dropIfLost();

  std::mutex mutex_;
  std::unique_ptr<Session> session_;
};
