#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace quorvale::library::search {

// The passage of a stripped document around its first match: about 60 characters before it and 160 from
// it, cut at white space, with "…" where the text was cut, and every occurrence of a term in it marked.
// Without a match the passage is the start of the text.
std::vector<records::SnippetPart> build_snippet(std::string_view text, const std::vector<std::string>& terms);
// The same for a text whose whole folded form (`fold_text`) is at hand, which then finds the first match
// without folding the text again.
std::vector<records::SnippetPart> build_snippet(std::string_view text, std::string_view folded,
                                                const std::vector<std::string>& terms);

// The words of the text joined by single spaces, keeping one space at a side that had white space.
std::string normalize_snippet_space(std::string_view text);

}  // namespace quorvale::library::search
