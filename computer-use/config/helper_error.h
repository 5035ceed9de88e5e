#pragma once
// A failed service-mode start-up. Thrown as a value of its own (not a
// std::exception), so that it is never caught as a platform error; the start-up
// logs its description and ends the process with status 2.

#include <cstdio>
#include <string>
#include <utility>

class HelperError {
 public:
  enum class Kind { unsafeDirectory, socket, badConfig };

  [[nodiscard]] static HelperError unsafeDirectory(std::string text) {
    return HelperError(Kind::unsafeDirectory, std::move(text));
  }
  [[nodiscard]] static HelperError socket(std::string text) {
    return HelperError(Kind::socket, std::move(text));
  }
  [[nodiscard]] static HelperError badConfig() { return HelperError(Kind::badConfig, {}); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& text() const { return text_; }

  // The kind's name, and for the kinds with a text the text in double quotes
  // within parentheses: socket("path too long"), badConfig. Quotes,
  // backslashes and control characters inside the text are escaped as in a
  // JSON string, so the quoted part always ends where it seems to.
  [[nodiscard]] std::string description() const {
    switch (kind_) {
      case Kind::badConfig:
        return "badConfig";
      case Kind::unsafeDirectory:
        return "unsafeDirectory(" + quoted(text_) + ")";
      case Kind::socket:
        return "socket(" + quoted(text_) + ")";
    }
    return "badConfig";
  }

 private:
  HelperError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
    }
    out.push_back('"');
    return out;
  }

  Kind kind_;
  std::string text_;
};
