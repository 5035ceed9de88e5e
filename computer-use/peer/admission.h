#pragma once
// Who may use the helper: the code-signing rule a connecting process must meet,
// the verdict on one connection, and the constant-time token comparison.
//
// Error convention of this layer: nothing throws. Every failure to establish
// who the peer is becomes a refusal, never an admission.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_identity.h"

namespace Admission {

// The signing identifier of the Quenlor application.
inline constexpr std::string_view quenlorIdentifier = "com.quenlor.app";

// The verdict on one connection; detail is the peer's description when
// allowed and the reason when refused. Both go to the log.
struct Verdict {
  bool allowed = false;
  std::string detail;
};

// An admitted peer's code object and the compiled requirement it met, kept so
// that the same peer (on Linux: the same pidfd) can be checked again later.
struct Admitted {
  std::unique_ptr<CodeObject> code;
  std::unique_ptr<CodeRequirement> requirement;
};

// The requirement a peer must meet: the Quenlor application signed by team
// when there is one, else one of the listed code hashes; nothing when there is
// neither, so that every peer is refused.
[[nodiscard]] std::optional<std::string> peerRequirement(const std::optional<std::string>& team,
                                                         const std::vector<std::string>& cdhashes);

// "pid=<pid> identifier=<identifier> team=<team or -> cdhash=<cdhash>".
[[nodiscard]] std::string describe(const PeerFacts& facts);

// Decides from the code identity of the process behind fd whether it may be
// served; when it may and kept is given, fills kept. Never reads, writes or
// closes fd. Runs on the accept thread.
[[nodiscard]] Verdict peerAllowed(int fd, const std::optional<std::string>& requirement,
                                  CodeIdentity& identity, Admitted* kept = nullptr);

// Checks an admitted peer once more, with the same checks against the same
// code object: a process may have turned into another program (exec) since
// it was admitted. Details as peerAllowed's; an empty Admitted is refused.
[[nodiscard]] Verdict stillAllowed(const Admitted& admitted, int fd, CodeIdentity& identity);

// Whether a and b hold the same bytes. Equal lengths are compared in time that
// does not depend on where they differ.
[[nodiscard]] bool sameBytes(std::string_view a, std::string_view b);

}  // namespace Admission
