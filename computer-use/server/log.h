#pragma once
// The helper's one log routine: "quenlor-computer-use: " + message + "\n" in a
// single write to descriptor 2, without buffering. Any thread may call it; it
// never fails towards its caller (a line that cannot be written is lost).

#include <string_view>

void log(std::string_view message) noexcept;
