#pragma once
// What a process runs, read from /proc: the file of its executable and, for
// an interpreter, of its script. What the process calls itself (its window
// class, its command name, argv[0]) never enters: a link named "notes" to a
// terminal is the terminal's file.
//
// Every process is hostile here: each read is bounded, every path it names
// is opened without following it into a FIFO or device (O_PATH), and all
// facts of one call come from one process instance (read through one handle
// of its /proc directory, which a reused pid cannot take over).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/running_apps.h"

namespace Proc {

inline constexpr std::size_t kMaxCmdlineBytes = 16 * 1024;
// Arguments after the program's own name that may name its script: every
// one of them that names a file counts, so that an option's value (a file
// named like it in the working directory) cannot stand in for the script.
inline constexpr std::size_t kMaxScriptArguments = 8;

// Whether a program of this file name runs a script named by an argument:
// shells, Python, Perl, Ruby, Tcl, Lua, Node, GJS, PHP, Guile, Java, Mono,
// with or without a version ("python3.11", "guile-3.0").
[[nodiscard]] bool interpreter(std::string_view fileName);

// The last part of a path.
[[nodiscard]] std::string_view baseName(std::string_view path);

// The arguments of a /proc/<pid>/cmdline text after the program's own name,
// at most `limit` of them; empty ones are left out.
[[nodiscard]] std::vector<std::string> arguments(std::string_view cmdline, std::size_t limit);

// The file a path names, relative to dirFd (AT_FDCWD: the working directory)
// when it is relative: its real path, device, inode and link count. Only
// regular files; nothing for anything else or when it cannot be opened.
[[nodiscard]] std::optional<FileIdentity> fileIdentity(int dirFd, const std::string& path);

// The directories a program name is looked for in, in order: those of
// `searchPath` (colon-separated; relative entries ignored), then the usual
// program directories, each once.
[[nodiscard]] std::vector<std::string> searchDirs(std::string_view searchPath);

// The first regular executable file named `name` in the directories of
// `searchPath` (colon-separated; relative entries ignored), else in the
// usual program directories. Names holding '/' are taken as paths.
[[nodiscard]] std::optional<FileIdentity> locate(const std::string& name,
                                                 std::string_view searchPath);

// The files process pid runs. Unreadable when /proc does not tell (another
// user's process, one that made itself undumpable, a kernel thread, or a
// process that ended or was replaced meanwhile).
[[nodiscard]] ProgramFacts program(std::int32_t pid);

}  // namespace Proc
