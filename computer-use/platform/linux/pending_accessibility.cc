// Placeholder until the real adapter lands; delete this file then.
#include "platform/linux/linux_platform.h"

namespace {
// Keeps no state: each answer is a fixed refusal, a default value or nullopt, and none depends on
// the element or process id passed in.
class PendingElement : public Element {};
class PendingAccessibility : public Accessibility {
  bool trusted() override { return false; }
  void promptTrust() override {}
  // The element is non-null for every process id, so it says nothing about whether that process
  // exists.
  ElementRef application(std::int32_t) override { return std::make_shared<PendingElement>(); }
  AttrValue attribute(const ElementRef&, Attr) override { return {}; }
  std::optional<std::vector<std::string>> actionNames(const ElementRef&) override {
    return std::nullopt;
  }
};
}  // namespace

std::unique_ptr<Accessibility> makeLinuxAccessibility() {
  return std::make_unique<PendingAccessibility>();
}
