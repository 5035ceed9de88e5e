#pragma once
// The probe's optional pause after printing (--hold <seconds>), which keeps
// the process alive for a caller that looks at it while it runs.

#include <string_view>

namespace Hold {

// The longest pause, in seconds.
inline constexpr double maxSeconds = 600;

// How long to sleep for a --hold text: the text read as a C-locale floating
// point number (decimal, hexadecimal, "inf", "nan"), which must be consumed
// whole and must not begin with white space. A number above zero gives
// min(number, maxSeconds); anything else (not a number, NaN, zero, negative)
// gives 0, no sleep.
[[nodiscard]] double seconds(std::string_view text);

// Sleeps the calling thread that long, resuming after signal interruptions.
void sleep(double seconds);

}  // namespace Hold
