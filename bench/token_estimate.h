#pragma once
// A rough count of the tokens a model's byte-pair tokenizer makes of a text,
// without its vocabulary: the text is cut as such tokenizers cut it before
// merging (words with their leading space, split where a lower-case letter
// meets a capital; numbers in groups of three; runs of punctuation; runs of
// spaces; line ends), and each piece counts as one token per 6 letters, one
// per punctuation mark and per 8 spaces, one per character beyond ASCII.
// On the MCP text it comes within about a tenth of the counts a real
// tokenizer gave for the same kind of text.

#include <cstddef>
#include <string_view>

namespace Bench {

[[nodiscard]] std::size_t estimateTokens(std::string_view text);

// Image tokens by the common estimate of width x height / 750.
[[nodiscard]] std::size_t imageTokens(std::size_t width, std::size_t height);

}  // namespace Bench
