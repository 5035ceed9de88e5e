#pragma once
// Errors that a platform adapter raises and the core passes through unchanged.
// They are a type of their own so that callers can tell them apart from the
// inspection service's refusals, which reach the client with a code.

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& what) : std::runtime_error(what) {}

  // "<call>: <strerror>", the usual shape for a failed system call.
  [[nodiscard]] static PlatformError fromErrno(const std::string& call, int err) {
    return PlatformError(call + ": " + std::strerror(err));
  }
};
