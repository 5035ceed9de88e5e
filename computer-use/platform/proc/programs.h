#pragma once
// The programs of a list of running apps, read within a time bound: a
// process may keep its script on a file system that does not answer.

#include <chrono>
#include <vector>

#include "platform/running_apps.h"

namespace Proc {

inline constexpr std::chrono::milliseconds kProgramsTimeLimit{2000};

// Sets each app's program (Proc::program of its pid). Apps whose program
// was not read in time get an unreadable one: they cannot be cleared.
void addPrograms(std::vector<RunningApp>& apps);

}  // namespace Proc
