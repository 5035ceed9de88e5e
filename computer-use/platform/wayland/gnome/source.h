/*
 * Passes window listing through to a shared GNOME Shell service: a deadline set here is kept by
 * that service, which turns it into the time limit used by the next listing.
 */
#pragma once
// The windows of a GNOME Shell session, from our extension.

#include <memory>

#include "platform/wayland/compositor_source.h"
#include "platform/wayland/gnome/shell_service.h"

class GnomeSource final : public CompositorSource {
 public:
  explicit GnomeSource(std::shared_ptr<GnomeShellService> service) : service_(std::move(service)) {}

  std::optional<std::vector<CompositorWindow>> windows() override {
    return service_->windows(service_->until());
  }
  void setDeadline(std::chrono::steady_clock::time_point deadline) override {
    service_->setDeadline(deadline);
  }

 private:
  std::shared_ptr<GnomeShellService> service_;
};
