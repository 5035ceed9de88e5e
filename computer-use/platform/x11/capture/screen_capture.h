#pragma once
// Window capture on an X11 display.

#include <memory>
#include <mutex>

#include "platform/screen_capture.h"
#include "platform/x11/bound.h"

// Construction only records state: no connection, no thread (probe mode
// builds this too). The first call opens a connection of its own, redirects
// the windows through Composite and keeps both (and the shared-memory
// segment) for later calls; every window list and image is read afresh.
// Calls are serialised, so they may come from any thread one after another.
// Each call waits at most kX11AnswerBound for the server (a client may hold
// it grabbed): then it fails with X11Timeout and drops the connection.
class LinuxScreenCapture : public ScreenCapture {
 public:
  LinuxScreenCapture();
  ~LinuxScreenCapture() override;

  // An X display can be opened and set up for capture (its root window is
  // not read: rootless Xwayland refuses that while its windows can be read).
  // A server that does not answer in time counts as there: the capture then
  // reports it.
  bool accessGranted() override;
  // X11 has no permission prompt.
  void requestAccess() override {}
  std::vector<CaptureWindow> windows() override;
  // The window's own pixels, whatever overlaps it: mayShow is not needed.
  Image capture(const CaptureWindow& window, std::uint32_t width, std::uint32_t height,
                const std::vector<std::int32_t>& mayShow,
                CaptureFit fit = CaptureFit::Exact) override;

 private:
  struct Session;  // the connection and its grabber
  Session& session();
  // Runs work on the session's connection within the bound.
  template <typename Work>
  auto bounded(Work work);

  std::mutex mutex_;
  std::unique_ptr<X11Opener> opener_;
  std::unique_ptr<Session> session_;
};

std::unique_ptr<ScreenCapture> makeLinuxScreenCapture();
