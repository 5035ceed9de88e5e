// Placeholder until the real adapter lands; delete this file then.
#include "platform/linux/linux_platform.h"

namespace {
class PendingIdentity : public CodeIdentity {
  // peerCode() and compile() both give null, so callers must test their results before forming the
  // references that facts() and checkValidity() take; checkValidity() answers -1 whatever it is
  // given.
  std::unique_ptr<CodeObject> peerCode(int) override { return nullptr; }
  PeerFacts facts(const CodeObject&, int) override { return {}; }
  std::unique_ptr<CodeRequirement> compile(std::string_view) override { return nullptr; }
  std::int64_t checkValidity(const CodeObject&, const CodeRequirement&) override { return -1; }
  std::optional<std::string> ownTeamId() override { return std::nullopt; }
};
}  // namespace

std::unique_ptr<CodeIdentity> makeLinuxCodeIdentity() {
  return std::make_unique<PendingIdentity>();
}
