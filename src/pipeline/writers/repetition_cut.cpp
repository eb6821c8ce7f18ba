/*
 * Finds where a text starts to repeat itself up to its end. The text is split into lines with
 * normalised keys, and blocks of growing size are compared at the tail, so the smallest repeating
 * block wins. The result is an offset into the original text, not into the keys.
 */
#include "pipeline/writers/repetition_cut.hpp"

#include <vector>

#include "pipeline/writers/writer_text.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

constexpr std::size_t longest_block = 6;
// Blocks made only of shorter keys, such as a lone "}" or "---", do not count as repetition.
constexpr std::size_t shortest_significant_key = 4;

struct KeyedLine {
    std::string key;
    std::size_t offset;
};

// Lines with an empty key are left out, so blank lines between copies do not hide a repetition.
// Each offset points at the start of the line in the original text.
std::vector<KeyedLine> keyed_lines(std::string_view text) {
    std::vector<KeyedLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string key = repetition_line_key(text.substr(start, next - start));
        if (!key.empty()) {
            lines.push_back({std::move(key), start});
        }
        start = next;
    }
    return lines;
}

}  // namespace

// For example, "Item 12, page 7" and "Item 13, page 8" both become "Item #, page #", so a counter
// that moves on does not hide a repetition.
std::string repetition_line_key(std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    std::string numbered;
    numbered.reserve(trimmed.size());
    for (const char character : trimmed) {
        if (character >= '0' && character <= '9') {
            if (numbered.empty() || numbered.back() != '#') {
                numbered.push_back('#');
            }
        } else {
            numbered.push_back(character);
        }
    }
    return collapse_white_space(numbered);
}

std::optional<std::size_t> find_repetition_cut(std::string_view text) {
    std::vector<KeyedLine> lines = keyed_lines(text);
    if (lines.empty()) {
        return std::nullopt;
    }
    // A cut-off answer usually ends inside a line.
    lines.pop_back();
    const std::size_t count = lines.size();
    const auto same = [&](std::size_t first, std::size_t second) {
        return lines[first].key == lines[second].key;
    };

    for (std::size_t block = 1; block <= longest_block; ++block) {
        // A single line needs four copies, a longer block three: 4 lines for a block of 1, 18 for
        // a block of 6.
        const std::size_t repetitions = block == 1 ? 4 : 3;
        if (count < block * repetitions) {
            continue;
        }
        const std::size_t start = count - block * repetitions;
        bool significant = false;
        for (std::size_t index = start; index < start + block; ++index) {
            significant = significant || character_count(lines[index].key) >= shortest_significant_key;
        }
        if (!significant) {
            continue;
        }
        bool repeats = true;
        // Comparing each line with the one a block further on is enough to prove that all copies
        // in the window match.
        for (std::size_t index = start; index + block < count && repeats; ++index) {
            repeats = same(index, index + block);
        }
        if (!repeats) {
            continue;
        }
        // The window holds only the least number of copies, so walk back to where the pattern
        // starts. With keys A B C C C C and a block of 1, the window starts at index 2 and stays
        // there; the cut is at index 3, which keeps the first C.
        std::size_t first = start;
        while (first > 0 && same(first - 1, first - 1 + block)) {
            --first;
        }
        return lines[first + block].offset;
    }
    return std::nullopt;
}

}  // namespace quorvale::pipeline
