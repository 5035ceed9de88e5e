#include "common/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

void escapeByte(std::string& out, unsigned char c) {
  static constexpr char digits[] = "0123456789abcdef";
  out.append("\\x");
  out.push_back(digits[c >> 4]);
  out.push_back(digits[c & 15]);
}

// The length of the well-formed UTF-8 sequence at the start of s that encodes
// a character of two bytes or more, or 0 when there is none.
std::size_t sequenceLength(std::string_view s) {
  auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xc0) == 0x80; };
  unsigned char lead = byte(0);
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xe0 && byte(1) < 0xa0) return 0;   // overlong
    if (lead == 0xed && byte(1) >= 0xa0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xf0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xf4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string logSafe(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < message.size()) {
    auto c = static_cast<unsigned char>(message[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) {
        escapeByte(out, c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    std::size_t length = sequenceLength(message.substr(i));
    auto next = [&message, i](std::size_t k) { return static_cast<unsigned char>(message[i + k]); };
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F; U+2028 and
    // U+2029, which some viewers take for line ends, are E2 80 A8 and A9.
    bool c1 = length == 2 && c == 0xc2 && next(1) < 0xa0;
    bool separator =
        length == 3 && c == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9);
    if (length == 0 || c1 || separator) {
      std::size_t count = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < count; ++k) {
        escapeByte(out, static_cast<unsigned char>(message[i + k]));
      }
      i += count;
      continue;
    }
    out.append(message.substr(i, length));
    i += length;
  }
  return out;
}

void log(std::string_view message) noexcept {
  try {
    std::string line;
    line.reserve(22 + message.size() + 1);
    line.append("quenlor-computer-use: ");
    line.append(logSafe(message));
    line.push_back('\n');
    // One write, so that lines from different threads never interleave; a
    // short or failed write is not retried: the line is lost.
    int saved = errno;
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
    errno = saved;
  } catch (...) {
    // Out of memory while building the line: the line is lost.
  }
}
