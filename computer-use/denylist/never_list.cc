#include "denylist/never_list.h"

#include <string>
#include <vector>

#include "denylist/unicode_text.h"

namespace NeverList {

std::optional<std::string_view> category(std::optional<std::string_view> bundleId,
                                         std::optional<std::string_view> name) {
  const std::string id = lowerCase(bundleId.value_or(std::string_view()));

  const auto& table = exact();
  if (auto it = table.find(id); it != table.end()) return it->second;

  for (const Entry& prefix : prefixes()) {
    if (std::string_view(id).starts_with(prefix.key)) return prefix.category;
  }

  const std::string lowered = lowerCase(name.value_or(std::string_view()));
  std::vector<std::string_view> nameWords;
  splitWords(lowered, nameWords);
  // The table is the outer loop: its order, not the name's, decides.
  for (const Entry& word : words()) {
    for (std::string_view candidate : nameWords) {
      if (candidate == word.key) return word.category;
    }
  }

  // An app that does not say who it is cannot be cleared.
  if (id.empty()) return "system";
  return std::nullopt;
}

}  // namespace NeverList
