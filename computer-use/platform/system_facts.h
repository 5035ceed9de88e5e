#pragma once
// Port: facts about the program and the system it runs on.
// Exists so that it can be replaced by a fake in tests. Any thread may call it.

#include <cstdint>
#include <optional>
#include <string>

struct OsVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
};

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;

  // The running system's version; never fails (missing parts read as 0).
  virtual OsVersion osVersion() = 0;
  // Whether this build can capture window images at all. A capability of the
  // build and the system, not a permission.
  virtual bool screenshotsSupported() = 0;
  // The program's own identifier, absent when it has none.
  virtual std::optional<std::string> bundleId() = 0;
  // The program's own short version text, absent when it has none.
  virtual std::optional<std::string> shortVersion() = 0;
};
