#pragma once
// Small text rules that the X11 and the Wayland running-apps adapters share
// when they name an app from what its windows say.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace AppIdentities {

// ASCII letters lowered, every other byte kept (class names are not
// localised; a bundle id made from one must not depend on the locale).
inline std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Adds a non-empty name the app goes by, once.
inline void add(std::vector<std::string>& identities, const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  if (std::find(identities.begin(), identities.end(), *text) == identities.end()) {
    identities.push_back(*text);
  }
}

}  // namespace AppIdentities
