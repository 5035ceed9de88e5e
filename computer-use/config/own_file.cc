/*
 * Opens first and judges the open descriptor afterwards with fstat, so replacing the file at the
 * path in between cannot change what was checked. Failures leave as exceptions; on success the
 * caller owns the descriptor and must close it.
 */
#include "config/own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace OwnFile {
namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

}  // namespace

Opened open(const std::string& path, int flags, mode_t mode, const char* what) {
  std::string named = std::string(what) + " " + path;
  Opened opened;
  opened.fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (opened.fd < 0) {
    // Kept before the messages below are built, since allocating may change errno.
    int err = errno;
    if (err == ELOOP) throw Refused(named + " is a symbolic link; refused");
    // A FIFO without a reader, or a device without its hardware, when opened
    // for writing without blocking.
    if (err == ENXIO) throw Refused(named + " is not a regular file; refused");
    throw PlatformError::fromErrno("cannot open " + named, err);
  }
  // The first failed check fills this, and a non-empty text leads to the one place that closes the
  // descriptor and throws.
  std::string problem;
  if (::fstat(opened.fd, &opened.status) != 0) {
    problem = "cannot be examined";
  } else if (!S_ISREG(opened.status.st_mode)) {
    problem = std::string("is ") + kindOf(opened.status.st_mode) + ", not a regular file; refused";
  } else if (opened.status.st_uid != ::getuid()) {
    problem = "is not owned by this user; refused";
  }
  if (!problem.empty()) {
    ::close(opened.fd);
    throw Refused(named + " " + problem);
  }
  return opened;
}

}  // namespace OwnFile
