#pragma once
// The helper's one log routine: "quenlor-computer-use: " + message + "\n" in a
// single write to descriptor 2, without buffering. Any thread may call it; it
// never fails towards its caller (a line that cannot be written is lost).
//
// Messages carry text from outside (a peer's executable name, app names), so
// every line is made safe on its way out: no such text can end the line early
// or drive the terminal that shows the log.

#include <string>
#include <string_view>

void log(std::string_view message) noexcept;

// message with every control character (C0, DEL and, in UTF-8, C1), the two
// Unicode line and paragraph separators, and every byte that is not part of
// well-formed UTF-8 written as \xNN, byte by byte. Anything else, backslashes
// included, is kept as it is.
[[nodiscard]] std::string logSafe(std::string_view message);
