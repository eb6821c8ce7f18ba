/*
 * Cuts a passage out of a text around its first match and splits it into marked and unmarked
 * parts. The match is found in folded text and turned back into a source byte offset;
 * `snippet_around` then sets a window about that offset, folds the window by itself to find its
 * hits, and builds the parts from the source text. The public builders differ only in how they
 * come by the offset. Terms are compared with folded text as they stand, so they must be folded
 * already and hold at least one byte.
 */
#include "library/search/snippet.hpp"

#include <algorithm>
#include <optional>

#include "library/search/contains.hpp"
#include "library/search/fold.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::search {
namespace {

// Both limits count code points, not bytes.
constexpr std::size_t characters_before = 60;
constexpr std::size_t characters_after = 160;
constexpr std::string_view ellipsis = "\u2026";

bool white_space_at(std::string_view text, std::size_t offset, std::size_t& next) {
    next = offset;
    return text::is_white_space(text::next_code_point(text, next));
}

// Where the character before `offset` begins.
std::size_t previous_character(std::string_view text, std::size_t offset) {
    // `offset` must be above 0, as the first step comes before the check and would wrap round.
    // UTF-8 continuation bytes have the form 10xxxxxx, so passing over them ends on a character's
    // first byte.
    do {
        --offset;
    } while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80);
    return offset;
}

std::size_t window_start(std::string_view text, std::size_t match) {
    std::size_t back = match;
    for (std::size_t count = 0; count < characters_before && back > 0; ++count) {
        back = previous_character(text, back);
    }
    if (back == 0) {
        return 0;
    }
    // The steps back may have ended inside a word, so the window opens after the first white space
    // from there on. With none before the match, the cut stays where it fell.
    for (std::size_t offset = back; offset < match;) {
        std::size_t next = 0;
        if (white_space_at(text, offset, next)) {
            return next;
        }
        offset = next;
    }
    return back;
}

std::size_t window_end(std::string_view text, std::size_t match) {
    std::size_t forward = match;
    std::size_t count = 0;
    for (; count < characters_after && forward < text.size(); ++count) {
        text::next_code_point(text, forward);
    }
    if (forward >= text.size()) {
        return text.size();
    }
    for (std::size_t offset = forward; offset > match;) {
        const std::size_t start = previous_character(text, offset);
        std::size_t next = 0;
        // White space at the match itself does not count, as ending there would leave the window
        // empty.
        if (start > match && white_space_at(text, start, next)) {
            return start;
        }
        offset = start;
    }
    return forward;
}

// The earliest first occurrence of any term, as a source offset. The text is folded a growing piece at a
// time from its start, which most matches lie well inside: the fold of a piece that ends between two
// characters begins the fold of the whole text, so a match in it before which no longer term could start
// that runs on past the piece is the first.
std::optional<std::size_t> first_match(std::string_view text, const std::vector<std::string>& terms) {
    std::size_t longest = 0;
    for (const std::string& term : terms) {
        longest = std::max(longest, term.size());
    }
    std::string folded;
    for (std::size_t piece = 4096;; piece *= 4) {
        std::size_t end = std::min(piece, text.size());
        // A piece must not end inside a character, or its fold might not begin the fold of the
        // whole text.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        fold_text_into(text.substr(0, end), folded);
        std::size_t earliest = std::string::npos;
        for (const std::string& term : terms) {
            earliest = std::min(earliest, folded.find(term));
        }
        if (end == text.size() && earliest == std::string::npos) {
            return std::nullopt;
        }
        // With the terms "cat" and "a cat sat" and a folded piece of 100 bytes ending in "a cat",
        // "cat" is found at 97. As 97 + 9 is more than 100, a larger piece is folded, because the
        // longer term may begin at 95.
        if (end == text.size() || (earliest != std::string::npos && earliest + longest <= folded.size())) {
            return source_offset_of_folded_byte(text, earliest);
        }
    }
}

struct Range {
    std::size_t start;
    std::size_t end;
};

// The merged source ranges, within the window, of every occurrence of every term.
std::vector<Range> hit_ranges(std::string_view window, std::size_t window_offset,
                              const std::vector<std::string>& terms) {
    const FoldedText folded = fold_for_search(window);
    std::vector<Range> ranges;
    for (const std::string& term : terms) {
        // The search goes on behind the whole occurrence, so hits of one term do not overlap: "aa"
        // in "aaaa" is found at 0 and 2.
        for (std::size_t at = folded.text.find(term); at != std::string::npos;
             at = folded.text.find(term, at + term.size())) {
            // The end is taken from the last matched byte and moved past its source character: a
            // three-byte term found at 5 reads `source_offsets[7]`. This keeps the range right
            // where folding changed the number of bytes.
            std::size_t end = folded.source_offsets[at + term.size() - 1];
            text::next_code_point(window, end);
            ranges.push_back({window_offset + folded.source_offsets[at], window_offset + end});
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        // Ranges that touch merge too: 3 to 6 and 6 to 9 become 3 to 9. The larger end is kept
        // because a range may lie wholly inside the one before it.
        if (!merged.empty() && range.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, range.end);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// The words of the text joined by single spaces, with nothing at either end.
std::string join_words(std::string_view text) {
    std::string joined;
    bool in_space = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        if (text::is_white_space(text::next_code_point(text, offset))) {
            in_space = true;
            continue;
        }
        // A space is written only when another word follows, which leaves none at the end; the
        // check for an empty result leaves none at the start.
        if (in_space && !joined.empty()) {
            joined.push_back(' ');
        }
        in_space = false;
        joined.append(text.substr(start, offset - start));
    }
    return joined;
}

}  // namespace

std::string normalize_snippet_space(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const std::string words = join_words(text);
    // Text of white space alone becomes one space, which keeps two hits apart when only a gap lies
    // between them.
    if (words.empty()) {
        return " ";
    }
    std::string out;
    if (text::trim_start(text).size() != text.size()) {
        out.push_back(' ');
    }
    out += words;
    if (text::trim_end(text).size() != text.size()) {
        out.push_back(' ');
    }
    return out;
}

namespace {

// The snippet of the text around the source offset of its first match (0 without one).
std::vector<records::SnippetPart> snippet_around(std::string_view text, std::size_t match,
                                                 const std::vector<std::string>& terms) {
    const std::size_t start = match == 0 ? 0 : window_start(text, match);
    const std::size_t end = window_end(text, match);
    // Only the window is searched, so an occurrence that runs over its edge is not marked. Passing
    // `start` makes the ranges offsets into the whole text, as `cursor` is.
    const std::vector<Range> ranges = hit_ranges(text.substr(start, end - start), start, terms);

    std::vector<records::SnippetPart> parts;
    const bool cut_before = start > 0;
    bool first_part = true;
    std::size_t cursor = start;
    for (const Range& range : ranges) {
        std::string before;
        if (first_part && cut_before) {
            before = ellipsis;
        }
        before.append(text.substr(cursor, range.start - cursor));
        if (!before.empty()) {
            parts.push_back({normalize_snippet_space(before), false});
        }
        std::string hit = join_words(text.substr(range.start, range.end - range.start));
        if (!hit.empty()) {
            parts.push_back({std::move(hit), true});
        }
        first_part = false;
        cursor = range.end;
    }
    std::string tail;
    // Without a hit the loop has not written the leading ellipsis, so the tail carries it.
    if (first_part && cut_before) {
        tail = ellipsis;
    }
    tail.append(text.substr(cursor, end - cursor));
    if (end < text.size()) {
        tail.append(ellipsis);
    }
    // Unlike a gap between hits, white space left after the last hit is dropped.
    if (!text::trim(tail).empty()) {
        parts.push_back({normalize_snippet_space(tail), false});
    }
    return parts;
}

}  // namespace

std::vector<records::SnippetPart> build_snippet(std::string_view text,
                                                const std::vector<std::string>& terms) {
    return snippet_around(text, first_match(text, terms).value_or(0), terms);
}

std::vector<records::SnippetPart> build_snippet(std::string_view text, std::string_view folded,
                                                const std::vector<std::string>& terms) {
    // `folded` must be the fold of this same `text`, since the offset found in it is mapped back
    // through `text`.
    return build_snippet_at(text, first_folded_match(folded, terms), terms);
}

std::vector<records::SnippetPart> build_snippet_at(std::string_view text, std::size_t folded_match,
                                                   const std::vector<std::string>& terms) {
    return snippet_around(
        text, folded_match == std::string::npos ? 0 : source_offset_of_folded_byte(text, folded_match), terms);
}

std::size_t first_folded_match(std::string_view folded, const std::vector<std::string>& terms) {
    std::size_t earliest = std::string::npos;
    for (const std::string& term : terms) {
        // Only the part before the earliest so far can hold an earlier one.
        const std::size_t end = earliest == std::string::npos ? folded.size() : earliest + term.size() - 1;
        // With `earliest` at 10 and a term of four bytes, bytes 0 to 12 are searched, so a new
        // match begins at 9 at the latest. That end can lie past the text, hence the inner `min`.
        earliest = std::min(earliest, find_first(folded.substr(0, std::min(end, folded.size())), term));
    }
    return earliest;
}

}  // namespace quorvale::library::search
