/*
 * Tells whether a process runs a deny-listed program by comparing its files with two lists got
 * from the platform. refuses() first checks the files of the installed apps that denied() picks;
 * the files found under the deny list's own program names are consulted only for a file with
 * several links. Both lists stay in the object for later calls.
 */
#include "inspect/program_refusals.h"

#include <string>

#include "denylist/never_list.h"

namespace Inspect {
namespace {

bool same(const FileIdentity& a, const FileIdentity& b) {
  if (!a.path.empty() && a.path == b.path) return true;
  // An inode of 0 counts as unknown, so two files lacking one do not match by number.
  return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

bool among(const FileIdentity& file, const std::vector<FileIdentity>& files) {
  for (const FileIdentity& other : files) {
    if (same(file, other)) return true;
  }
  return false;
}

}  // namespace

bool denied(const InstalledApp& app) {
  if (NeverList::idCategory(app.id)) return true;
  if (app.name && NeverList::nameCategory(*app.name)) return true;
  return app.wmClass && NeverList::idCategory(*app.wmClass);
}

const std::optional<std::vector<FileIdentity>>& ProgramRefusals::installed() {
  // The flag records the attempt, because installed_ stays empty after a failed lookup and could
  // not prevent a second one.
  if (!askedInstalled_) {
    askedInstalled_ = true;
    installed_ = apps_.programsOf(&denied);
  }
  return installed_;
}

const std::vector<FileIdentity>& ProgramRefusals::named() {
  if (!named_) {
    std::vector<std::string> programs;
    for (const NeverList::Entry& row : NeverList::linuxPrograms()) programs.emplace_back(row.key);
    named_ = apps_.locate(programs);
  }
  return *named_;
}

bool ProgramRefusals::refuses(const ProgramFacts& program) {
  if (program.files.empty()) return false;
  const auto& files = installed();
  if (!files) return true;
  for (const FileIdentity& file : program.files) {
    if (among(file, *files)) return true;
    // Another name for one of the deny list's programs: a hard link shares
    // the file, not its name.
    if (file.links > 1 && among(file, named())) return true;
  }
  return false;
}

}  // namespace Inspect
