#pragma once
// The requests of the developer client's command line and how their replies
// are shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Requests {

struct Request {
  std::string method;             // empty for raw
  std::string paramsJson = "{}";  // the params object's JSON text
  std::string raw;                // sent verbatim when method is empty
  std::optional<std::string> screenshotFile;
  bool expectsReply = true;  // raw lines that are not objects get none

  // The line to send, newline included.
  [[nodiscard]] std::string line(int id) const;
  // The reply as printed: unchanged, except that a screenshot's "png" is
  // written to screenshotFile and replaced by "pngFile" and "pngBytes".
  // Nothing (and problem set) when the file cannot be written.
  [[nodiscard]] std::optional<std::string> show(const std::string& reply,
                                                std::string& problem) const;
};

// The requests of args, in order; on a mistake problem says what is wrong.
[[nodiscard]] std::vector<Request> parse(const std::vector<std::string>& args,
                                         std::string& problem);

// A whole decimal integer, or nothing.
[[nodiscard]] std::optional<std::int64_t> integer(const std::string& text);

}  // namespace Requests
