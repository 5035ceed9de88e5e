#pragma once
// The deny list by what an app's process runs: the files that deny-listed
// installed apps start (their desktop entries' programs), and the files the
// deny list's program names are installed as. Asked of the platform once per
// request, on first need; a link, renamed or hard, to one of those files is
// that file.

#include <optional>
#include <vector>

#include "platform/running_apps.h"

namespace Inspect {

class ProgramRefusals {
 public:
  explicit ProgramRefusals(RunningApps& apps) : apps_(apps) {}

  // Whether one of the program's files is one of those: the same real path,
  // or the same device and inode. Also true when the installed apps' files
  // could not be looked up in time: nothing can be cleared then.
  [[nodiscard]] bool refuses(const ProgramFacts& program);

 private:
  const std::optional<std::vector<FileIdentity>>& installed();
  const std::vector<FileIdentity>& named();

  RunningApps& apps_;
  bool askedInstalled_ = false;
  std::optional<std::vector<FileIdentity>> installed_;
  std::optional<std::vector<FileIdentity>> named_;
};

// Whether an installed app is on the deny list by its id, its name or the
// class it claims.
[[nodiscard]] bool denied(const InstalledApp& app);

}  // namespace Inspect
