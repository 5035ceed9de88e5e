#include "common/json.h"

#include <locale.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/utf8.h"

namespace Json {
namespace {

// Numbers arrive as their text (RawNumber) and are converted by
// numberValue below, not by RapidJSON.
constexpr unsigned parseFlags = rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseIterativeFlag;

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
  // RapidJSON's own exact conversion computes clz(0), which is undefined, for
  // some numbers (a zero with a far exponent such as 0e-30; digits that begin
  // 184467440737095516159), as a fuzzer found. Integers that fit 64 bits are
  // read exactly; every other number by the C library's correctly rounded
  // strtod in the C locale, so the values are the same as with full precision.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const char* end = s + n;
    if (std::string_view(s, n).find_first_of(".eE") == std::string_view::npos) {
      if (*s == '-') {
        std::int64_t i = 0;
        auto [ptr, ec] = std::from_chars(s, end, i);
        if (ec == std::errc() && ptr == end) return document_.Int64(i);
      } else {
        std::uint64_t u = 0;
        auto [ptr, ec] = std::from_chars(s, end, u);
        if (ec == std::errc() && ptr == end) return document_.Uint64(u);
      }
    }
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    std::string text(s, n);
    char* stop = nullptr;
    double d = strtod_l(text.c_str(), &stop, cLocale);
    if (stop != text.c_str() + text.size() || std::isinf(d)) return false;
    return document_.Double(d);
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

// Writes straight into the string that is returned, so a large reply is
// neither grown in a separate buffer nor copied at the end.
class StringOutput {
 public:
  using Ch = char;
  explicit StringOutput(std::string& out) : out_(out) {}
  void Put(char c) { out_.push_back(c); }
  void Flush() {}

 private:
  std::string& out_;
};

// Counts what would be written.
class CountingOutput {
 public:
  using Ch = char;
  void Put(char) { ++count_; }
  void Flush() {}
  [[nodiscard]] std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
};

template <typename Output>
using CompactWriter =
    rapidjson::Writer<Output, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteValidateEncodingFlag>;

std::optional<std::string> writeWith(const Value& value, bool sorted) {
  std::string out;
  out.reserve(4096);
  StringOutput stream(out);
  CompactWriter<StringOutput> writer(stream);
  bool ok = sorted ? writeValue(value, writer, true) : value.Accept(writer);
  if (!ok || !writer.IsComplete()) return std::nullopt;
  return out;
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

std::optional<std::size_t> writtenSize(const Value& value) {
  CountingOutput stream;
  CompactWriter<CountingOutput> writer(stream);
  if (!value.Accept(writer) || !writer.IsComplete()) return std::nullopt;
  return stream.count();
}

Value text(std::string_view text, Allocator& allocator) {
  // An empty view may have no storage at all; RapidJSON would copy from it.
  if (text.empty()) return Value("", 0, allocator);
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

std::optional<std::string> boundedText(const Value& object, std::string_view key,
                                       std::size_t most) {
  const Value* value = member(object, key);
  if (value == nullptr || !value->IsString() || value->GetStringLength() == 0) return std::nullopt;
  std::string_view bytes(value->GetString(), value->GetStringLength());
  return Utf8::repair(bytes.substr(0, most), most);
}

}  // namespace Json
