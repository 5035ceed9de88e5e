#include "common/json.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/utf8.h"

namespace Json {
namespace {

constexpr unsigned numberFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;
// Numbers arrive as their text (RawNumber) and are converted one by one, so
// that a zero can be kept away from the exact conversion (see RawNumber).
constexpr unsigned parseFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag | numberFlags;

// Forwards SAX events to the document while counting depth, so that a line
// nested deeper than maxDepth is refused before it is built.
class DepthLimit {
 public:
  explicit DepthLimit(Document& document) : document_(document) {}

  bool Null() { return document_.Null(); }
  bool Bool(bool b) { return document_.Bool(b); }
  bool Int(int i) { return document_.Int(i); }
  bool Uint(unsigned u) { return document_.Uint(u); }
  bool Int64(std::int64_t i) { return document_.Int64(i); }
  bool Uint64(std::uint64_t u) { return document_.Uint64(u); }
  bool Double(double d) { return document_.Double(d); }
  // RapidJSON's exact decimal conversion computes clz(0), which is undefined,
  // for a zero written with a fraction or exponent far from 0 ("0e-30",
  // "-0.000…" with 23 or more zeros); a fuzzer found it within seconds. Such a
  // number is plain zero. Every other number goes through the conversion.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    std::string_view number(s, n);
    std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
    if (mantissa.size() != number.size() || mantissa.find('.') != std::string_view::npos) {
      if (mantissa.find_first_not_of("-0.") == std::string_view::npos) {
        return document_.Double(number.front() == '-' ? -0.0 : 0.0);
      }
    }
    rapidjson::MemoryStream stream(s, n);
    rapidjson::Reader reader;
    return !reader.Parse<numberFlags>(stream, document_).IsError();
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return document_.String(s, n, copy);
  }
  bool StartObject() { return ++depth_ <= maxDepth && document_.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return document_.Key(s, n, copy); }
  bool EndObject(rapidjson::SizeType n) {
    --depth_;
    return document_.EndObject(n);
  }
  bool StartArray() { return ++depth_ <= maxDepth && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth_;
    return document_.EndArray(n);
  }

 private:
  Document& document_;
  int depth_ = 0;
};

template <typename Writer>
bool writeValue(const Value& value, Writer& writer, bool sorted) {
  if (!value.IsObject() && !value.IsArray()) return value.Accept(writer);
  if (value.IsArray()) {
    if (!writer.StartArray()) return false;
    for (const auto& element : value.GetArray()) {
      if (!writeValue(element, writer, sorted)) return false;
    }
    return writer.EndArray();
  }
  std::vector<const Value::Member*> members;
  members.reserve(value.MemberCount());
  for (const auto& m : value.GetObject()) members.push_back(&m);
  if (sorted) {
    std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
      return std::string_view(a->name.GetString(), a->name.GetStringLength()) <
             std::string_view(b->name.GetString(), b->name.GetStringLength());
    });
  }
  if (!writer.StartObject()) return false;
  for (const auto* m : members) {
    if (!writer.Key(m->name.GetString(), m->name.GetStringLength())) return false;
    if (!writeValue(m->value, writer, sorted)) return false;
  }
  return writer.EndObject();
}

std::optional<std::string> writeWith(const Value& value, bool sorted) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                    rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>
      writer(buffer);
  bool ok = sorted ? writeValue(value, writer, true) : value.Accept(writer);
  if (!ok || !writer.IsComplete()) return std::nullopt;
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::optional<Document> parse(std::string_view bytes) {
  Document document;
  auto generate = [&](Document& target) {
    rapidjson::MemoryStream stream(bytes.data(), bytes.size());
    rapidjson::Reader reader;
    DepthLimit handler(target);
    // The reader takes a NUL byte for the end of the input, so text after a
    // NUL would pass unseen: the whole input must have been consumed.
    return !reader.Parse<parseFlags>(stream, handler).IsError() && stream.Tell() == bytes.size();
  };
  document.Populate(generate);
  if (!document.IsObject() && !document.IsArray()) return std::nullopt;
  return document;
}

std::optional<std::string> write(const Value& value) { return writeWith(value, false); }

std::optional<std::string> writeSorted(const Value& value) { return writeWith(value, true); }

Value text(std::string_view text, Allocator& allocator) {
  if (Utf8::valid(text)) {
    return Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
  }
  std::string repaired = Utf8::repair(text);
  return Value(repaired.data(), static_cast<rapidjson::SizeType>(repaired.size()), allocator);
}

const Value* member(const Value& object, std::string_view key) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(Value(rapidjson::StringRef(key.data(), key.size())));
  return it == object.MemberEnd() ? nullptr : &it->value;
}

std::optional<std::int64_t> integer(const Value& value, std::int64_t min, std::int64_t max) {
  if (!value.IsNumber()) return std::nullopt;
  if (value.IsInt64()) {
    std::int64_t i = value.GetInt64();
    if (i < min || i > max) return std::nullopt;
    return i;
  }
  if (value.IsUint64()) {
    std::uint64_t u = value.GetUint64();
    if (max < 0 || u > static_cast<std::uint64_t>(max)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  double d = std::trunc(value.GetDouble());
  // Compare in double: both bounds of the signed 64-bit range are exact there
  // only as powers of two, so test against 2^63 rather than the max itself.
  if (!std::isfinite(d) || d < static_cast<double>(min) || d >= 9223372036854775808.0 ||
      d > static_cast<double>(max)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(d);
}

}  // namespace Json
