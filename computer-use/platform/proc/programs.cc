/*
 * Reads the programs of all listed apps as one time-limited batch, then assigns the results by
 * position.
 */
#include "platform/proc/programs.h"

#include "platform/proc/bounded.h"
#include "platform/proc/program.h"

namespace Proc {

void addPrograms(std::vector<RunningApp>& apps) {
  std::vector<std::int32_t> pids;
  pids.reserve(apps.size());
  for (const RunningApp& app : apps) pids.push_back(app.pid);
  // The pids are captured by value, so the work never touches `apps`; without a result, every app
  // gets default facts.
  auto programs = Bounded::within<std::vector<ProgramFacts>>(kProgramsTimeLimit, [pids] {
    std::vector<ProgramFacts> read;
    read.reserve(pids.size());
    for (std::int32_t pid : pids) read.push_back(program(pid));
    return read;
  });
  for (std::size_t i = 0; i < apps.size(); ++i) {
    apps[i].program = programs ? (*programs)[i] : ProgramFacts{};
  }
}

}  // namespace Proc
