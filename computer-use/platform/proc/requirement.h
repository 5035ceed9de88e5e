#pragma once
// The code requirement language as far as Linux can honour it: exactly the two
// forms the helper's own peer requirement takes. Any other text is refused
// rather than half understood.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_identity.h"

class LinuxRequirement : public CodeRequirement {
 public:
  // The signing-team form; Linux has no team signatures, so it is never met.
  bool teamForm = false;
  // The hash-list form: the peer's hash must be one of these.
  std::vector<std::string> cdhashes;
};

// Nothing unless text is either
//   anchor apple generic and identifier "com.quenlor.app" and
//     certificate leaf[subject.OU] = "<team>"   (one line, team without quotes)
// or one or more clauses cdhash H"<40 lower-case hex digits>" joined by " or ".
[[nodiscard]] std::optional<LinuxRequirement> parseRequirement(std::string_view text);
