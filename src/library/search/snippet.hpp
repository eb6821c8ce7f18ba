#pragma once

#include <cstddef>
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
// The same for a text whose folded form has its first match at `folded_match` (npos when it has none), as
// `first_folded_match` finds it.
std::vector<records::SnippetPart> build_snippet_at(std::string_view text, std::size_t folded_match,
                                                   const std::vector<std::string>& terms);

// Where the earliest first occurrence of any term begins in a folded text; npos when there is none.
std::size_t first_folded_match(std::string_view folded, const std::vector<std::string>& terms);

// The words of the text joined by single spaces, keeping one space at a side that had white space.
std::string normalize_snippet_space(std::string_view text);

}  // namespace quorvale::library::search
