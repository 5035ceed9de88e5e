/*
 * Turns desktop entries into the identities of the files they start. The environment's directories
 * are loaded with every entry, hidden ones included; the caller's predicate picks among them, and
 * the names of the picked entries' programs are looked up together on PATH. Loading and lookup
 * share one time limit, and the environment is read before it starts.
 */
#include "platform/xdg/installed_programs.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/proc/bounded.h"
#include "platform/proc/located.h"
#include "platform/proc/program.h"

namespace InstalledPrograms {
namespace {

std::string searchPathFromEnvironment() {
  const char* path = std::getenv("PATH");
  return path ? std::string(path) : std::string();
}

}  // namespace

std::vector<FileIdentity> of(const std::vector<DesktopEntry>& entries,
                             const std::function<bool(const InstalledApp&)>& wanted,
                             const std::string& searchPath) {
  std::vector<std::string> programs;
  std::set<std::string> tried;
  // Entries come in directory order, the user's own first.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->programs.empty()) continue;
    if (!wanted(InstalledApp{entry->id, entry->name, entry->startupWmClass})) continue;
    for (const std::string& program : entry->programs) {
      // The limit counts distinct names. Once 1024 are tried, the break ends only this entry's
      // names, but each later entry meets it again, so nothing more is added.
      if (tried.size() >= kMaxPrograms) break;
      if (tried.insert(program).second) programs.push_back(program);
    }
  }
  std::vector<FileIdentity> files;
  for (auto& file : Proc::locatedPrograms().locate(programs, searchPath)) {
    if (file) files.push_back(std::move(*file));
  }
  return files;
}

std::optional<std::vector<FileIdentity>> fromEnvironment(
    const std::function<bool(const InstalledApp&)>& wanted) {
  std::vector<std::string> dirs = DesktopEntries::dirsFromEnvironment();
  const std::string searchPath = searchPathFromEnvironment();
  // The lambda holds copies, so it borrows no local of this call; what `wanted` itself refers to
  // is not copied.
  return Bounded::within<std::vector<FileIdentity>>(
      kTimeLimit, [dirs = std::move(dirs), wanted, searchPath] {
        return of(DesktopEntries::loadEvery(dirs), wanted, searchPath);
      });
}

std::vector<FileIdentity> locate(const std::vector<std::string>& programs) {
  const std::string searchPath = searchPathFromEnvironment();
  auto found = Bounded::within<std::vector<FileIdentity>>(kTimeLimit, [programs, searchPath] {
    std::vector<FileIdentity> files;
    for (auto& file : Proc::locatedPrograms().locate(programs, searchPath)) {
      if (file) files.push_back(std::move(*file));
    }
    return files;
  });
  // Running out of time and finding no file both give an empty list here, unlike in
  // fromEnvironment().
  return found.value_or(std::vector<FileIdentity>());
}

}  // namespace InstalledPrograms
