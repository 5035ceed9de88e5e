#pragma once
// Probe mode: prints this helper's permission status as one JSON line on
// standard output, optionally after asking for one permission, and ends the
// process. Everything here runs on the main thread; a probe reads no
// configuration, opens no socket and starts no thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace Probe {

// Whether the captured command line selects probe mode: "--probe" anywhere,
// or an "--ask" that has a value (an "--ask" in last place does not).
[[nodiscard]] bool selected();

// The probe's JSON: the permission status, taken after the prompt that `ask`
// names (when given), with "bundleId", "version" and "team" added (empty texts
// when the platform has none); compact, keys sorted. Nothing when it cannot
// be serialised.
[[nodiscard]] std::optional<std::string> text(Platform& platform,
                                              std::optional<std::string_view> ask);

// Writes the JSON bytes to fd in full, then the newline as a second write; a
// missing text leaves the newline alone. Write failures are swallowed.
void emit(int fd, const std::optional<std::string>& json);

// The whole probe run from the captured command line: --ask, print, --hold,
// then the process ends with status 0.
[[noreturn]] void run(Platform& platform);

}  // namespace Probe
