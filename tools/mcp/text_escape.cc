#include "text_escape.h"

#include "common/json.h"

namespace Mcp::TextEscape {
namespace {

void appendEscape(std::string& out, char32_t c) {
  static constexpr char digits[] = "0123456789abcdef";
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(c >> shift) & 15]);
}

// The code point of the UTF-8 sequence of two or three bytes at s[i], and its
// length; 0 for anything else (ASCII, four-byte sequences, broken bytes),
// which none of the characters escaped here are.
std::size_t decode(std::string_view s, std::size_t i, char32_t& c) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto continuation = [&](std::size_t k) { return i + k < s.size() && (byte(k) & 0xc0) == 0x80; };
  unsigned char lead = byte(0);
  if (lead >= 0xc2 && lead <= 0xdf && continuation(1)) {
    c = static_cast<char32_t>(((lead & 0x1f) << 6) | (byte(1) & 0x3f));
    return 2;
  }
  if (lead >= 0xe0 && lead <= 0xef && continuation(1) && continuation(2)) {
    c = static_cast<char32_t>(((lead & 0x0f) << 12) | ((byte(1) & 0x3f) << 6) | (byte(2) & 0x3f));
    return 3;
  }
  return 0;
}

template <typename Ascii>
std::string escape(std::string_view text, Ascii ascii) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ascii(out, text[i]);
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t length = decode(text, i, c);
    if (length != 0 && layoutControl(c)) {
      appendEscape(out, c);
      i += length;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace

bool layoutControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) ||      // C1 controls, NEL among them
         c == 0x061c ||                   // Arabic letter mark
         c == 0x200e || c == 0x200f ||    // left-to-right and right-to-left marks
         (c >= 0x2028 && c <= 0x202e) ||  // separators, embeddings, overrides
         (c >= 0x2066 && c <= 0x2069);    // isolates
}

std::string json(std::string jsonText) {
  // Most texts hold none of them: those are returned without a copy.
  bool found = false;
  for (std::size_t i = 0; i < jsonText.size() && !found; ++i) {
    char32_t c = 0;
    if (static_cast<unsigned char>(jsonText[i]) >= 0x80 && decode(jsonText, i, c) != 0) {
      found = layoutControl(c);
    }
  }
  if (!found) return jsonText;
  return escape(jsonText, [](std::string& out, char c) { out.push_back(c); });
}

std::string line(std::string_view text) {
  return escape(text, [](std::string& out, char c) {
    if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      appendEscape(out, static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  });
}

std::string quoted(std::string_view text) {
  Json::Document document;
  Json::Value value = Json::text(text, document.GetAllocator());
  return json(Json::write(value).value_or("\"\""));
}

std::string token(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.');
  }
  return plain ? std::string(text) : quoted(text);
}

}  // namespace Mcp::TextEscape
