/*
 * Resolves program names along a search path, reusing an earlier result while fresh stat calls
 * still match the stamps kept with it. locate() shares one set of directory stamps among its
 * names, copies a remembered answer out of the memo and checks it, then falls back to lookUp(),
 * which walks the directories and hands back an answer when it is fit to keep. Stamps are taken
 * before the search or open they vouch for, so a change in between shows up later as a mismatch.
 * The mutex guards the memo and its counter, not the file system work.
 */
#include "platform/proc/located.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/proc/program.h"

namespace Proc {
namespace {

using Stamp = LocatedPrograms::Stamp;

Stamp stampOf(const std::string& path, bool follow) {
  struct stat info {};
  Stamp stamp;
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
    // A failed stamp must carry a non-zero error, since zero means success. Its other fields stay
    // zero, so a directory that is still missing compares equal to its earlier stamp.
    stamp.error = errno != 0 ? errno : EIO;
    return stamp;
  }
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.mode = static_cast<std::uint32_t>(info.st_mode);
  stamp.mtimeSec = info.st_mtim.tv_sec;
  stamp.mtimeNsec = info.st_mtim.tv_nsec;
  stamp.ctimeSec = info.st_ctim.tv_sec;
  stamp.ctimeNsec = info.st_ctim.tv_nsec;
  return stamp;
}

// Times older than the cutoff: a change after the stamp cannot have kept
// them.
bool settled(const Stamp& stamp, const timespec& cutoff) {
  // There are no times to distrust here: once the path appears, the error itself changes.
  if (stamp.error != 0) return true;
  auto before = [&cutoff](std::int64_t sec, std::int64_t nsec) {
    return sec < cutoff.tv_sec || (sec == cutoff.tv_sec && nsec < cutoff.tv_nsec);
  };
  return before(stamp.mtimeSec, stamp.mtimeNsec) && before(stamp.ctimeSec, stamp.ctimeNsec);
}

}  // namespace

std::vector<std::optional<FileIdentity>> LocatedPrograms::locate(
    const std::vector<std::string>& names, std::string_view searchPath) {
  const std::vector<std::string> dirs = searchDirs(searchPath);
  // Each directory stamped once per call, always before it is searched.
  std::vector<std::optional<Stamp>> dirStamps(dirs.size());
  auto dirStamp = [&](std::size_t i) -> const Stamp& {
    if (!dirStamps[i]) dirStamps[i] = stampOf(dirs[i], true);
    return *dirStamps[i];
  };
  std::vector<std::optional<FileIdentity>> found;
  found.reserve(names.size());
  for (const std::string& name : names) {
    if (name.empty() || name.find('/') != std::string::npos) {
      found.push_back(Proc::locate(name, searchPath));
      continue;
    }
    // The NUL keeps pairs apart that would otherwise join alike, such as "/a" with "bc" and "/ab"
    // with "c".
    std::string key = std::string(searchPath) + '\0' + name;
    std::optional<Answer> cached;
    {
      std::lock_guard lock(mutex_);
      if (auto it = answers_.find(key); it != answers_.end()) cached = it->second;
    }
    if (cached && cached->before.size() <= dirs.size()) {
      bool valid = true;
      // A remembered "not found" holds a stamp for every directory, so a change in any of them
      // ends it.
      for (std::size_t i = 0; valid && i < cached->before.size(); ++i) {
        valid = dirStamp(i) == cached->before[i];
      }
      if (valid && cached->file) {
        valid = stampOf(cached->at, false) == cached->link &&
                stampOf(cached->at, true) == cached->target;
      }
      if (valid) {
        found.push_back(cached->file);
        continue;
      }
    }
    std::optional<Answer> keep;
    found.push_back(lookUp(name, dirs, dirStamps, keep));
    std::lock_guard lock(mutex_);
    ++lookups_;
    if (!keep) {
      // Drops the outdated answer that just failed its check, if there was one.
      answers_.erase(key);
      continue;
    }
    // Replacing an existing key does not grow the map, so a full memo is cleared only for a new
    // one.
    if (answers_.size() >= capacity_ && answers_.count(key) == 0) answers_.clear();
    answers_.insert_or_assign(std::move(key), std::move(*keep));
  }
  return found;
}

std::optional<FileIdentity> LocatedPrograms::lookUp(const std::string& name,
                                                    const std::vector<std::string>& dirs,
                                                    std::vector<std::optional<Stamp>>& dirStamps,
                                                    std::optional<Answer>& keep) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto settle = std::chrono::duration_cast<std::chrono::seconds>(settle_);
  // With a settle time of 1.5 s and now at 10.2 s, this gives 9 s and -0.3 s; the borrow below
  // turns that into 8.7 s.
  timespec cutoff{now.tv_sec - static_cast<time_t>(settle.count()),
                  now.tv_nsec - static_cast<long>((settle_ - settle).count())};
  if (cutoff.tv_nsec < 0) {
    cutoff.tv_nsec += 1000000000L;
    --cutoff.tv_sec;
  }
  Answer answer;
  bool remember = true;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (!dirStamps[i]) dirStamps[i] = stampOf(dirs[i], true);
    const Stamp& dir = *dirStamps[i];
    remember = remember && settled(dir, cutoff);
    const std::string path = dirs[i] + "/" + name;
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
      // There but not usable, or a link whose target may appear later: that
      // can change without the directory changing. (A name added or removed
      // since the directory's stamp changed its times.)
      if ((errno != ENOENT && errno != ENOTDIR) || stampOf(path, false).error == 0) {
        remember = false;
      }
      answer.before.push_back(dir);
      continue;
    }
    Stamp link = stampOf(path, false);
    Stamp target = stampOf(path, true);
    std::optional<FileIdentity> file = fileIdentity(AT_FDCWD, path);
    if (!file) {
      // The search goes on, but whatever it finds later depends on this unusable entry and cannot
      // be remembered.
      remember = false;
      answer.before.push_back(dir);
      continue;
    }
    // The stamps were taken before the file was opened: they must be of it.
    remember = remember && target.error == 0 && target.device == file->device &&
               target.inode == file->inode && settled(link, cutoff) && settled(target, cutoff);
    answer.file = file;
    answer.at = path;
    answer.link = link;
    answer.target = target;
    // Moving the answer away leaves the separate local `file` intact for the return.
    if (remember) keep = std::move(answer);
    return file;
  }
  if (remember) keep = std::move(answer);
  return std::nullopt;
}

std::uint64_t LocatedPrograms::lookups() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

LocatedPrograms& locatedPrograms() {
  // Never destroyed: a lookup abandoned on its thread at its time limit may
  // still be running when the process ends.
  static auto* memo = new LocatedPrograms();
  return *memo;
}

}  // namespace Proc
