#pragma once
// JSON values for requests, replies and results. RapidJSON documents: a value
// tree whose strings live in its document's allocator, fast to build and to
// write (a reply can hold 1,500 element records).
//
// Parsing takes untrusted bytes and never throws. Writing never throws either:
// a value that JSON cannot carry (a non-finite number, text that is not UTF-8)
// makes the whole write fail, so the caller can drop that one reply.

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Json {

using Value = rapidjson::Value;
using Document = rapidjson::Document;
using Allocator = rapidjson::Document::AllocatorType;

// Deeper nesting than this is refused while parsing: a 1 MiB line of "[" is
// about a million levels, and tools that walk such a tree recursively
// overflow their stack.
inline constexpr int maxDepth = 512;

// Parses one JSON text whose top level is an object or an array (a bare
// number, string or literal is refused, as are trailing bytes other than
// white space, invalid UTF-8 and nesting deeper than maxDepth).
[[nodiscard]] std::optional<Document> parse(std::string_view bytes);

// Compact JSON of a value, keys in their stored order; nothing when the value
// holds something JSON cannot carry.
[[nodiscard]] std::optional<std::string> write(const Value& value);
// The same with every object's keys sorted by their UTF-8 bytes.
[[nodiscard]] std::optional<std::string> writeSorted(const Value& value);
// The length of write(value), counted without building the text; nothing
// when write would give nothing.
[[nodiscard]] std::optional<std::size_t> writtenSize(const Value& value);

// A string value holding a copy of text; bytes that are not valid UTF-8 are
// replaced by U+FFFD so that text from other apps never spoils a reply.
[[nodiscard]] Value text(std::string_view text, Allocator& allocator);

// The value of key in an object, or null when absent (or not an object).
[[nodiscard]] const Value* member(const Value& object, std::string_view key);

// The string at key in an object as text another process sent: at most most
// bytes, ill-formed UTF-8 replaced within that bound. Nothing when the key is
// absent, holds no string or an empty one.
[[nodiscard]] std::optional<std::string> boundedText(const Value& object, std::string_view key,
                                                     std::size_t most);

// A JSON number as a signed integer of the given range, any fraction dropped;
// nothing for a non-number or a number outside the range.
[[nodiscard]] std::optional<std::int64_t> integer(const Value& value, std::int64_t min,
                                                  std::int64_t max);

}  // namespace Json
