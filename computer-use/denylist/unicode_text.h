#pragma once
// The two Unicode operations the deny list needs: full lower-casing and
// splitting a name into words of letters, marks and digits.

#include <string>
#include <string_view>
#include <vector>

namespace NeverList {

// The full Unicode lower-case mapping (root locale) of UTF-8 text. Pure ASCII
// takes a fast path with the same result; ill-formed bytes pass through
// unchanged (splitWords treats them as separators).
[[nodiscard]] std::string lowerCase(std::string_view utf8);

// Appends to out the maximal runs of characters of the general categories L,
// M and N, in order; every other character separates, and empty pieces are
// dropped. The views point into text.
void splitWords(std::string_view text, std::vector<std::string_view>& out);

}  // namespace NeverList
