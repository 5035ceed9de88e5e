/*
 * Estimates token counts with integer arithmetic: one pass over the text, each branch moving the
 * index past what it handled, and one division for images.
 */
#include "token_estimate.h"

namespace Bench {
namespace {

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool letter(char c) { return lower(c) || upper(c); }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t estimateTokens(std::string_view text) {
  std::size_t tokens = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // One per character: count its first byte only.
      if ((byte & 0xc0) != 0x80) ++tokens;
      ++i;
    } else if (c == '\n') {
      ++tokens;
      ++i;
    } else if (c == ' ' && i + 1 < text.size() && (letter(text[i + 1]) || digit(text[i + 1]))) {
      ++i;  // joins the word or number after it
    } else if (c == ' ') {
      std::size_t run = 0;
      while (i < text.size() && text[i] == ' ') ++run, ++i;
      // The run includes the last space before a word, so two spaces and "a" cost 1 + 1.
      tokens += (run + 7) / 8;
    } else if (letter(c)) {
      std::size_t run = 0;
      // Takes the first letter untested: at the "N" of "userName" the split condition still holds,
      // so testing first would never advance.
      do {
        ++run;
        ++i;
      } while (i < text.size() && letter(text[i]) && !(upper(text[i]) && lower(text[i - 1])));
      tokens += (run + 5) / 6;
    } else if (digit(c)) {
      std::size_t run = 0;
      while (i < text.size() && digit(text[i])) ++run, ++i;
      tokens += (run + 2) / 3;
    } else {
      ++tokens;
      ++i;
    }
  }
  return tokens;
}

std::size_t imageTokens(std::size_t width, std::size_t height) {
  // Rounds up: 1 x 1 gives 1, while a zero side gives 0.
  return (width * height + 749) / 750;
}

}  // namespace Bench
