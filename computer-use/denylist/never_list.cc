#include "denylist/never_list.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "denylist/unicode_text.h"

namespace NeverList {
namespace {

// Most identifiers share their first letters with many prefixes ("com."), so
// a loop that stops at the first difference beats a library compare call.
bool startsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

// Table words are ASCII of a few lengths: a name word outside them is not
// compared at all.
struct WordShape {
  std::size_t shortest;
  std::size_t longest;
};

const WordShape& wordShape() {
  static const WordShape shape = [] {
    WordShape s{SIZE_MAX, 0};
    for (const Entry& word : words()) {
      s.shortest = std::min(s.shortest, word.key.size());
      s.longest = std::max(s.longest, word.key.size());
    }
    return s;
  }();
  return shape;
}

bool mayBeTableWord(std::string_view word) {
  const WordShape& shape = wordShape();
  if (word.size() < shape.shortest || word.size() > shape.longest) return false;
  return std::all_of(word.begin(), word.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One hash lookup for both exact tables: `exact` keeps its own rows, and the
// Linux rows join them here. Built once, like `exact`.
const std::unordered_map<std::string_view, std::string_view>& exactIds() {
  static const std::unordered_map<std::string_view, std::string_view> table = [] {
    std::unordered_map<std::string_view, std::string_view> map = exact();
    map.reserve(map.size() + linuxExact().size());
    for (const Entry& row : linuxExact()) map.emplace(row.key, row.category);
    return map;
  }();
  return table;
}

}  // namespace

std::optional<std::string_view> idCategory(std::string_view bundleId) {
  const std::string id = lowerCase(bundleId);
  if (id.empty()) return std::nullopt;

  const auto& table = exactIds();
  if (auto it = table.find(id); it != table.end()) return it->second;

  for (const Entry& prefix : prefixes()) {
    if (startsWith(id, prefix.key)) return prefix.category;
  }
  for (const Entry& prefix : linuxPrefixes()) {
    if (startsWith(id, prefix.key)) return prefix.category;
  }
  return std::nullopt;
}

std::optional<std::string_view> nameCategory(std::string_view name) {
  const std::string lowered = lowerCase(name);
  std::vector<std::string_view> nameWords;
  splitWords(lowered, nameWords);
  std::erase_if(nameWords, [](std::string_view word) { return !mayBeTableWord(word); });
  // The table is the outer loop: its order, not the name's, decides.
  for (const Entry& word : words()) {
    for (std::string_view candidate : nameWords) {
      if (candidate == word.key) return word.category;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> category(std::optional<std::string_view> bundleId,
                                         std::optional<std::string_view> name) {
  const std::string_view id = bundleId.value_or(std::string_view());
  if (auto found = idCategory(id)) return found;
  if (auto found = nameCategory(name.value_or(std::string_view()))) return found;
  // An app that does not say who it is cannot be cleared.
  if (id.empty()) return "system";
  return std::nullopt;
}

std::optional<std::string_view> programCategory(std::string_view fileName) {
  static const std::unordered_map<std::string_view, std::string_view> programs = [] {
    std::unordered_map<std::string_view, std::string_view> map;
    for (const Entry& row : linuxPrograms()) map.emplace(row.key, row.category);
    return map;
  }();
  const std::string name = lowerCase(fileName);
  if (name.empty()) return std::nullopt;
  if (auto it = programs.find(name); it != programs.end()) return it->second;
  for (const Entry& prefix : linuxProgramPrefixes()) {
    if (startsWith(name, prefix.key)) return prefix.category;
  }
  return std::nullopt;
}

}  // namespace NeverList
