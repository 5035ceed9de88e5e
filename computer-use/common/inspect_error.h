#pragma once
// The inspection service's refusals: a stable code for programs and one
// English sentence for people. A type of its own, unrelated to PlatformError
// and std::exception, so that no handler catches one as the other.
//
// Error convention of the inspection layer: operations throw InspectError for
// refusals meant for the client and let PlatformError from the capture pass
// through unchanged; attributes that cannot be read are never errors.

#include <string>
#include <utility>

class InspectError {
 public:
  InspectError(std::string code, std::string message)
      : code_(std::move(code)), message_(std::move(message)) {}

  [[nodiscard]] const std::string& code() const { return code_; }
  [[nodiscard]] const std::string& message() const { return message_; }

 private:
  std::string code_;
  std::string message_;
};
