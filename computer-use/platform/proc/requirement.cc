/*
 * Matches requirement text strictly against a fixed team sentence or a chain of hash clauses,
 * consuming clauses from the front until nothing is left.
 */
#include "platform/proc/requirement.h"

namespace {

constexpr std::string_view teamPrefix =
    "anchor apple generic and identifier \"com.quenlor.app\" and certificate leaf[subject.OU] = \"";
constexpr std::string_view clauseStart = "cdhash H\"";
constexpr std::string_view separator = " or ";

bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<LinuxRequirement> parseRequirement(std::string_view text) {
  LinuxRequirement requirement;
  if (text.starts_with(teamPrefix)) {
    std::string_view team = text.substr(teamPrefix.size());
    if (team.size() < 2 || !team.ends_with('"')) return std::nullopt;
    team.remove_suffix(1);
    // An inner quote or backslash is refused, so the value can neither end early nor carry an
    // escape; this also rejects an empty team, whose text is two quotes.
    if (team.find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
    requirement.teamForm = true;
    return requirement;
  }
  // One clause is exactly cdhash H"<40 digits>"; clauses are joined by " or ".
  constexpr std::size_t clauseSize = clauseStart.size() + 40 + 1;
  // Each pass consumes 50 characters: 9 of opening, 40 digits and the closing quote. Empty text,
  // or a trailing separator, fails the size check.
  for (;;) {
    if (text.size() < clauseSize || !text.starts_with(clauseStart)) return std::nullopt;
    std::string_view hash = text.substr(clauseStart.size(), 40);
    if (!isLowerHex(hash) || text[clauseSize - 1] != '"') return std::nullopt;
    requirement.cdhashes.emplace_back(hash);
    text.remove_prefix(clauseSize);
    if (text.empty()) return requirement;
    if (!text.starts_with(separator)) return std::nullopt;
    text.remove_prefix(separator.size());
  }
}
