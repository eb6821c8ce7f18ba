/*
 * Cuts a query into raw words and quoted phrases from left to right, folds each and keeps it
 * unless it is empty or already listed. Duplicates are compared after folding, so Ab and ab give
 * one term.
 */
#include "library/search/query.hpp"

#include <algorithm>

#include "library/search/fold.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::search {
namespace {

bool opens_phrase(char32_t c) {
    return c == U'"' || c == U'\u201C' || c == U'\u201E';
}
bool closes_phrase(char32_t c) {
    return c == U'"' || c == U'\u201C' || c == U'\u201D';
}

// Where the first character for which `stop` holds begins, or the end.
template <typename Stop>
std::size_t find_character(std::string_view text, std::size_t offset, Stop stop) {
    while (offset < text.size()) {
        // A copy is advanced, so that the offset returned is where the matching character begins,
        // not where it ends.
        std::size_t next = offset;
        if (stop(text::next_code_point(text, next))) {
            return offset;
        }
        offset = next;
    }
    return text.size();
}

std::string folded_term(std::string_view raw) {
    std::string folded = fold_text(raw);
    std::string_view term = folded;
    // Quotes left at the ends of a word go too: d" becomes d, and a term of quotes alone becomes
    // empty.
    while (term.starts_with('"')) {
        term.remove_prefix(1);
    }
    while (term.ends_with('"')) {
        term.remove_suffix(1);
    }
    return std::string(text::trim(term));
}

}  // namespace

std::vector<std::string> parse_search_query(std::string_view query) {
    std::vector<std::string> terms;
    std::string_view rest = query;
    while (true) {
        rest = text::trim_start(rest);
        if (rest.empty()) {
            break;
        }
        std::size_t after_opening = 0;
        const char32_t first = text::next_code_point(rest, after_opening);
        std::string_view raw;
        if (opens_phrase(first)) {
            const std::size_t close = find_character(rest, after_opening, closes_phrase);
            raw = rest.substr(after_opening, close - after_opening);
            std::size_t after_close = close;
            // An unclosed phrase has no closing quote to step past. For "ab" c, close is 3, raw is
            // ab and rest goes on from byte 4.
            if (close < rest.size()) {
                text::next_code_point(rest, after_close);
            }
            rest.remove_prefix(after_close);
        } else {
            // A quote inside a word opens no phrase: ab"c d" gives ab"c and d.
            const std::size_t end = find_character(rest, 0, text::is_white_space);
            raw = rest.substr(0, end);
            rest.remove_prefix(end);
        }
        std::string term = folded_term(raw);
        if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end()) {
            terms.push_back(std::move(term));
        }
    }
    return terms;
}

}  // namespace quorvale::library::search
