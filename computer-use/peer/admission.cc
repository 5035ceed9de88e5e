/*
 * Decides whether the process behind a connected descriptor may be served, by checking its code
 * object against a textual signing requirement. The requirement text is built once from a team or
 * a list of hashes, then compiled and checked for each peer. An admitted peer can leave its code
 * object and compiled requirement in an Admitted, which the later recheck uses without compiling
 * again. Each step that yields nothing ends in a refusal with a reason.
 */
#include "peer/admission.h"

namespace Admission {
namespace {

Verdict refused(std::string detail) { return {false, std::move(detail)}; }

}  // namespace

std::optional<std::string> peerRequirement(const std::optional<std::string>& team,
                                           const std::vector<std::string>& cdhashes) {
  // A team takes precedence: when there is one, the hashes are not consulted.
  if (team) {
    return "anchor apple generic and identifier \"" + std::string(quenlorIdentifier) +
           "\" and certificate leaf[subject.OU] = \"" + *team + "\"";
  }
  // Nothing, rather than an empty text, is what makes peerAllowed refuse outright instead of
  // compiling a rule without conditions.
  if (cdhashes.empty()) return std::nullopt;
  std::string requirement;
  for (const auto& hash : cdhashes) {
    // The separator goes in only from the second hash on, so hashes a and b give cdhash H"a" or
    // cdhash H"b".
    if (!requirement.empty()) requirement += " or ";
    requirement += "cdhash H\"" + hash + "\"";
  }
  return requirement;
}

std::string describe(const PeerFacts& facts) {
  return "pid=" + std::to_string(facts.pid) + " identifier=" + facts.identifier +
         " team=" + (facts.team.empty() ? std::string("-") : facts.team) +
         " cdhash=" + facts.cdhash;
}

Verdict peerAllowed(int fd, const std::optional<std::string>& requirement, CodeIdentity& identity,
                    Admitted* kept) {
  std::unique_ptr<CodeObject> code = identity.peerCode(fd);
  if (!code) return refused("no code object for the peer");
  // Described before the rule is looked at, so that a refusal for want of a rule still tells the
  // log who connected.
  std::string description = describe(identity.facts(*code, fd));
  if (!requirement) return refused("no peer rule in this launch; refused " + description);
  std::unique_ptr<CodeRequirement> compiled = identity.compile(*requirement);
  if (!compiled) return refused("bad requirement");
  std::int64_t status = identity.checkValidity(*code, *compiled);
  // Zero is the only status that admits; any other value is put in the refusal's detail.
  if (status != 0) {
    return refused("refused " + description + " (" + std::to_string(status) + ")");
  }
  // Reached only after the check has passed, so a refused peer leaves the caller's Admitted
  // untouched.
  if (kept != nullptr) {
    kept->code = std::move(code);
    kept->requirement = std::move(compiled);
  }
  return {true, std::move(description)};
}

Verdict stillAllowed(const Admitted& admitted, int fd, CodeIdentity& identity) {
  if (!admitted.code || !admitted.requirement) {
    return refused("no code object for the peer");
  }
  std::int64_t status = identity.checkValidity(*admitted.code, *admitted.requirement);
  // After the check, so that the description shows the program found now.
  std::string description = describe(identity.facts(*admitted.code, fd));
  if (status != 0) {
    return refused("refused " + description + " (" + std::to_string(status) + ")");
  }
  return {true, std::move(description)};
}

bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Volatile keeps the compiler from turning the loop into one that stops at
  // the first difference.
  volatile unsigned char accumulator = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differences are gathered with OR, so one set bit stays set to the end: 0x41 against 0x43
    // leaves 0x02, whatever the later bytes are.
    accumulator = accumulator | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return accumulator == 0;
}

}  // namespace Admission
