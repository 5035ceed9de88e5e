// The code identity of a peer on Linux, where programs carry no signatures:
// the process is pinned by a pidfd, and its "code directory hash" is the
// SHA-256 of its executable file cut to 20 bytes. Identity that cannot be
// established never admits.
#include "platform/proc/code_identity.h"

#include <algorithm>

#include "platform/proc/requirement.h"
#include "platform/proc/peer.h"

namespace {

// Status values as the code-signing services report them elsewhere, so that
// logs read the same: the requirement is not met; the code is gone or changed.
constexpr std::int64_t requirementFailed = -67050;
constexpr std::int64_t noSuchCode = -67065;

class LinuxCode : public CodeObject {
 public:
  ProcPeer::UniqueFd pidfd;
  std::int32_t pid = 0;
  // What the peer ran when last looked at. A check after the first looks
  // again, since the process behind the pidfd may have exec'd another program
  // (or the same file rewritten) in between.
  mutable std::optional<ProcPeer::Executable> executable;  // none: it could not be read
  mutable std::string identifier;
  mutable bool checked = false;
};

class LinuxCodeIdentity : public CodeIdentity {
 public:
  std::unique_ptr<CodeObject> peerCode(int fd) override {
    auto code = std::make_unique<LinuxCode>();
    code->pidfd = ProcPeer::peerPidfd(fd);
    if (!code->pidfd.valid()) return nullptr;
    code->pid = ProcPeer::peerPid(fd);
    code->executable = ProcPeer::hashExecutable(code->pid);
    code->identifier = ProcPeer::executableName(code->pid);
    return code;
  }

  PeerFacts facts(const CodeObject& object, int fd) override {
    const auto& code = static_cast<const LinuxCode&>(object);
    PeerFacts facts;
    facts.pid = ProcPeer::peerPid(fd);
    if (code.executable) facts.cdhash = code.executable->cdhash;
    facts.identifier = code.identifier;
    return facts;
  }

  std::unique_ptr<CodeRequirement> compile(std::string_view text) override {
    std::optional<LinuxRequirement> requirement = parseRequirement(text);
    if (!requirement) return nullptr;
    return std::make_unique<LinuxRequirement>(std::move(*requirement));
  }

  std::int64_t checkValidity(const CodeObject& object, const CodeRequirement& compiled) override {
    const auto& code = static_cast<const LinuxCode&>(object);
    const auto& requirement = static_cast<const LinuxRequirement&>(compiled);
    if (requirement.teamForm) return requirementFailed;
    if (code.checked) {
      if (ProcPeer::pidfdPid(code.pidfd.get()) != code.pid) return noSuchCode;
      code.executable = ProcPeer::hashExecutable(code.pid);
      code.identifier = ProcPeer::executableName(code.pid);
    }
    code.checked = true;
    if (!code.executable) return requirementFailed;
    const auto& hashes = requirement.cdhashes;
    if (std::find(hashes.begin(), hashes.end(), code.executable->cdhash) == hashes.end()) {
      return requirementFailed;
    }
    // The hash is only worth something if the file hashed is still what the
    // peer runs: it must still be alive behind the pidfd (so its pid cannot
    // have been reused) and still run the same file.
    if (ProcPeer::pidfdPid(code.pidfd.get()) != code.pid) return noSuchCode;
    if (!ProcPeer::runsFile(code.pid, code.executable->device, code.executable->inode)) {
      return noSuchCode;
    }
    if (ProcPeer::pidfdPid(code.pidfd.get()) != code.pid) return noSuchCode;
    return 0;
  }

  std::optional<std::string> ownTeamId() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<CodeIdentity> makeLinuxCodeIdentity() {
  return std::make_unique<LinuxCodeIdentity>();
}
