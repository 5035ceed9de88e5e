#pragma once
// The Fn key helper from its command line to its end: start-up, then check,
// request or listening mode. Composition roots call this with the platform's
// keyboard source and clock.

#include <string>
#include <vector>

#include "deadline_clock.h"
#include "keyboard_source.h"

// `arguments` is the command line, program path first. Never returns; exit
// codes: 0 (input side ended, a line not written in full, check or request
// mode finished), 2 (`--connect` failed), 3 (listening without access).
// `source` and `clock` must live until the process ends.
[[noreturn]] void runFnKey(const std::vector<std::string>& arguments, KeyboardSource& source,
                           DeadlineClock& clock);
