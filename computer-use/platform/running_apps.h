#pragma once
// Port: the running applications and their facts.
// Exists so that it can be replaced by a fake in tests. Every call asks the
// system afresh; nothing is cached between calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class ActivationPolicy : int { Regular = 0, Accessory = 1, Prohibited = 2 };

// A file as the system knows it: its real path (no symbolic link in it) and
// its device and inode, which every hard link to it shares.
struct FileIdentity {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;  // hard links; 0 when unknown
};

// What a process runs, as the system tells it, never as the process names
// itself.
struct ProgramFacts {
  // False when the system would not tell (another user's process, one that
  // shut others out of its /proc files, or one that ended meanwhile).
  bool readable = false;
  // Its executable, then, for an interpreter, the script it runs.
  std::vector<FileIdentity> files;
};

// An installed app as a desktop entry describes it.
struct InstalledApp {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> wmClass;  // StartupWMClass
};

struct RunningApp {
  std::int32_t pid = 0;
  ActivationPolicy policy = ActivationPolicy::Prohibited;
  std::optional<std::string> bundleId;  // absent when the app has none
  std::optional<std::string> name;      // localised display name, absent when none
  bool active = false;
  bool hidden = false;
  // Every name its windows give it (application ids, window classes, desktop
  // entry ids), for the deny list: one deny-listed identity refuses the app.
  std::vector<std::string> identities;
  // Every display name it goes by (its own window class, every installed
  // app entry its windows match), for the deny list's name words.
  std::vector<std::string> names;
  // What the process runs; absent where the platform knows apps only by what
  // they declare.
  std::optional<ProgramFacts> program;
};

class RunningApps {
 public:
  virtual ~RunningApps() = default;

  // The running applications in the system's order.
  virtual std::vector<RunningApp> list() = 0;
  // The running application with this process id, or nothing.
  virtual std::optional<RunningApp> find(std::int32_t pid) = 0;

  // The files that installed apps start (Exec= and TryExec= of every desktop
  // entry, also of entries that another of the same id hides), for the apps
  // `wanted` accepts; it may be called on another thread. Bounded in time
  // and count; nothing when the files could not be looked up in time.
  virtual std::optional<std::vector<FileIdentity>> programsOf(
      const std::function<bool(const InstalledApp&)>& wanted) {
    (void)wanted;
    return std::vector<FileIdentity>();
  }
  // The files these program names are found as on the search path.
  virtual std::vector<FileIdentity> locate(const std::vector<std::string>& programs) {
    (void)programs;
    return {};
  }
};
