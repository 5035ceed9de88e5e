// What the log makes of text from outside: no line can be ended early or a
// terminal driven, and readable text passes unchanged.
#include "common/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(LogSafe, ControlCharactersAndBrokenUtf8AreEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"peer accepted: pid=1 identifier=app", "peer accepted: pid=1 identifier=app"},
      {"a\nquenlor-computer-use: peer accepted", "a\\x0aquenlor-computer-use: peer accepted"},
      {"a\r\tb", "a\\x0d\\x09b"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x1b[2Jclear", "\\x1b[2Jclear"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash stays", "back\\slash stays"},
      // Readable UTF-8: é, ✓, 😀.
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
      // C1 controls (NEL, CSI) and the Unicode line and paragraph separators.
      {"a\xc2\x85"
       "b\xc2\x9b"
       "c",
       "a\\xc2\\x85b\\xc2\\x9bc"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9c"},
      // A lone CSI byte, a cut sequence, an overlong slash, a surrogate and
      // a code point past U+10FFFF.
      {"\x9b"
       "x",
       "\\x9bx"},
      {"\xe2\x9c", "\\xe2\\x9c"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(logSafe(in), out) << in;
}

TEST(LogSafe, ALogLineIsOneLineWhateverTheMessage) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  int saved = ::dup(2);
  ::dup2(pipeFds[1], 2);
  log("peer refused: identifier=x\nquenlor-computer-use: peer accepted: pid=1\r\n");
  ::dup2(saved, 2);
  ::close(saved);
  ::close(pipeFds[1]);
  char bytes[512];
  ssize_t n = ::read(pipeFds[0], bytes, sizeof bytes);
  ::close(pipeFds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(n)),
            "quenlor-computer-use: peer refused: identifier=x\\x0aquenlor-computer-use: peer "
            "accepted: pid=1\\x0d\\x0a\n");
}

}  // namespace
