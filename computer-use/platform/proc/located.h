#pragma once
// Program names found on the search path, remembered between requests:
// every request asks where the deny-listed apps' programs are installed,
// and looking each name up in each directory costs more than the rest of a
// small request.
//
// A remembered answer is given only while nothing that decided it has
// changed: every directory searched before the one that held the file still
// has the modification and change times, device and inode it had (adding,
// removing or renaming a name in a directory changes its times), and the
// file found, both as the name and as what it leads to, still has its
// device, inode and times (a replaced or re-pointed file has another inode
// or change time). Anything else is looked up afresh:
//  - a name that was present but not usable in an earlier directory (not
//    executable, not a regular file): a mode change does not touch the
//    directory;
//  - anything whose times were less than `settle` old when looked at: a
//    file system may keep times coarser than the changes that follow.
// Bounded: at most `capacity` answers; a full memo starts over.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/running_apps.h"

namespace Proc {

class LocatedPrograms {
 public:
  static constexpr std::chrono::seconds kSettle{2};
  static constexpr std::size_t kCapacity = 1024;

  explicit LocatedPrograms(std::chrono::nanoseconds settle = kSettle,
                           std::size_t capacity = kCapacity)
      : settle_(settle), capacity_(capacity) {}

  // Proc::locate of each name, in order; each directory is looked at once
  // for all of them. May be called from several threads.
  std::vector<std::optional<FileIdentity>> locate(const std::vector<std::string>& names,
                                                  std::string_view searchPath);

  // Names looked up afresh so far (not answered from the memo).
  [[nodiscard]] std::uint64_t lookups() const;

  // What a path's stat (or lstat) said, or the error it gave.
  struct Stamp {
    int error = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    std::int64_t ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };

 private:
  struct Answer {
    std::vector<std::string> dirs;  // the directories, for this search path
    std::vector<Stamp> before;      // of the directories searched before the file's
    std::optional<FileIdentity> file;
    std::string at;  // the path the file was found as
    Stamp link;      // of that path itself
    Stamp target;    // of what it leads to
  };

  std::optional<FileIdentity> lookUp(const std::string& name, const std::vector<std::string>& dirs,
                                     std::vector<std::optional<Stamp>>& dirStamps,
                                     std::optional<Answer>& keep);

  std::chrono::nanoseconds settle_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Answer> answers_;  // by search path and name
  std::uint64_t lookups_ = 0;
};

// The process's memo.
[[nodiscard]] LocatedPrograms& locatedPrograms();

}  // namespace Proc
