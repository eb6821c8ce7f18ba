#include "library/search/strip_markdown.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "library/search/fold.hpp"
#include "text/byte_blocks.hpp"
#include "text/forward_find.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::search {
namespace {

constexpr std::string_view transcript_heading = "# Transcript";
constexpr std::array<std::string_view, 8> line_prefixes{"> ", ">", "- ", "* ", "+ ", "[ ] ", "[x] ", "[X] "};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "1. ", "12. " or "123. " at the start: the first ". " of the line stands after one to three digits.
std::optional<std::size_t> ordered_marker_length(std::string_view line) {
    for (std::size_t dot = 0; dot <= 3 && dot + 1 < line.size(); ++dot) {
        if (line[dot] == '.' && line[dot + 1] == ' ') {
            if (dot == 0) {
                return std::nullopt;
            }
            for (std::size_t index = 0; index < dot; ++index) {
                if (!is_digit(line[index])) {
                    return std::nullopt;
                }
            }
            return dot + 2;
        }
    }
    return std::nullopt;
}

// Whether a block marker may start the line: every one starts with one of these.
bool may_start_block_marker(std::string_view line) {
    if (line.empty()) {
        return false;
    }
    const char c = line.front();
    return c == '>' || c == '-' || c == '*' || c == '+' || c == '[' || is_digit(c);
}

// Takes quote, list and task markers off the line, as often as they come.
std::string_view without_block_markers(std::string_view line) {
    for (bool changed = may_start_block_marker(line); changed;) {
        changed = false;
        for (const std::string_view prefix : line_prefixes) {
            if (line.starts_with(prefix)) {
                line = text::trim_start(line.substr(prefix.size()));
                changed = true;
            }
        }
        if (const auto marker = ordered_marker_length(line)) {
            line = text::trim_start(line.substr(*marker));
            changed = true;
        }
    }
    return line;
}

// Links "[label](target)" of one text, asked for at positions from left to right.
class LinkFinder {
public:
    explicit LinkFinder(std::string_view text)
        : middle_(text, "]("),
          line_break_(text, "\r\n", text::ForwardFind::Match::any_of),
          close_(text, ")") {}

    // The length of the link that starts at `start` (a "["), or none.
    std::optional<std::size_t> link_at(std::size_t start) {
        constexpr std::size_t npos = std::string_view::npos;
        label_end_ = middle_.at_or_after(start + 1);
        if (label_end_ == npos) {
            return std::nullopt;
        }
        if (line_break_.at_or_after(start) < label_end_) {
            return std::nullopt;
        }
        const std::size_t close = close_.at_or_after(label_end_ + 2);
        if (close == npos) {
            return std::nullopt;
        }
        return close - start + 1;
    }

    // Where the label of the last link found ends (its "](").
    std::size_t label_end() const { return label_end_; }

private:
    text::ForwardFind middle_;
    text::ForwardFind line_break_;
    text::ForwardFind close_;
    std::size_t label_end_ = 0;
};

constexpr auto make_inline_marks() {
    std::array<bool, 256> marks{};
    for (const char c : {'!', '[', '*', '`', '_'}) {
        marks[static_cast<unsigned char>(c)] = true;
    }
    return marks;
}

// The characters where an inline rule may apply; everything between them is copied as it stands.
constexpr auto inline_marks = make_inline_marks();

bool is_inline_mark(char c) {
    return inline_marks[static_cast<unsigned char>(c)];
}

// The first byte at or after `from` where an inline rule may apply, or the size; sixteen bytes at a time.
std::size_t next_inline_mark(std::string_view line, std::size_t from) {
    std::size_t index = from;
    for (; index + text::block_size <= line.size(); index += text::block_size) {
        const text::ByteBlock block = text::load_block(line.data() + index);
        const std::uint32_t marks = text::mask_of((block == text::splat('!')) | (block == text::splat('[')) |
                                                  (block == text::splat('*')) | (block == text::splat('`')) |
                                                  (block == text::splat('_')));
        if (marks != 0) {
            return index + text::first_byte(marks);
        }
    }
    while (index < line.size() && !is_inline_mark(line[index])) {
        ++index;
    }
    return index;
}

// Hands the inline text of a line to `out`: `append` for the text kept, `drop` for a link's target or an
// image, which only a check of the whole document would read.
template <typename Out>
void put_inline_text(std::string_view line, Out& out) {
    LinkFinder links(line);
    for (std::size_t index = 0; index < line.size();) {
        const std::size_t plain = next_inline_mark(line, index);
        out.append(line.substr(index, plain - index));
        index = plain;
        if (index == line.size()) {
            break;
        }
        const char c = line[index];
        if (c == '!' && index + 1 < line.size() && line[index + 1] == '[') {
            if (const auto length = links.link_at(index + 1)) {
                out.drop(line.substr(index, 1 + *length));
                index += 1 + *length;
                continue;
            }
        }
        if (c == '[') {
            if (const auto length = links.link_at(index)) {
                out.append(line.substr(index + 1, links.label_end() - index - 1));
                out.drop(line.substr(links.label_end(), index + *length - links.label_end()));
                index += *length;
                continue;
            }
        }
        if (c == '*' || c == '`') {
            ++index;
            continue;
        }
        if (c == '_' && index + 1 < line.size() && line[index + 1] == '_') {
            index += 2;
            continue;
        }
        out.append(line.substr(index, 1));
        ++index;
    }
}

// Each line's text, block marks taken off, to `out`, between `start_line` and `end_line`.
template <typename Out>
void put_lines(std::string_view text, Out& out) {
    bool first_line = true;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text::trim(text.substr(start, end - start));
        const bool is_first = std::exchange(first_line, false);
        start = end + 1;
        if (is_first && line == transcript_heading) {
            continue;
        }
        while (line.starts_with('#')) {
            line.remove_prefix(1);
        }
        line = without_block_markers(text::trim_start(line));
        out.start_line();
        put_inline_text(line, out);
        out.end_line();
    }
}

// The lines go straight to the end of the string, are trimmed there, and are dropped when nothing is left.
class StrippedLines {
public:
    explicit StrippedLines(std::string& out) : out_(out) {}

    void start_line() {
        line_start_ = out_.size();
        if (line_start_ != 0) {
            out_.push_back('\n');
        }
        text_start_ = out_.size();
    }
    void append(std::string_view piece) { out_.append(piece); }
    void drop(std::string_view) {}
    void end_line() {
        const std::string_view appended = std::string_view(out_).substr(text_start_);
        const std::string_view kept = text::trim(appended);
        if (kept.empty()) {
            out_.resize(line_start_);
            return;
        }
        if (kept.data() != appended.data()) {
            std::memmove(out_.data() + text_start_, kept.data(), kept.size());
        }
        out_.resize(text_start_ + kept.size());
    }

private:
    std::string& out_;
    std::size_t line_start_ = 0;
    std::size_t text_start_ = 0;
};

// The lines folded as they come. The fold makes one space of the white space at a line's ends and of a line
// break, and none at the text's ends, so that lines need no trimming and an empty one no dropping. Every
// byte the lines leave out is either ASCII, white space that was decoded to be trimmed, or a dropped part
// that is checked here, so that the document is well-formed exactly when every piece and dropped part is.
class FoldedLines {
public:
    FoldedLines(std::string& out, std::size_t expected_size) : fold_(out, expected_size) {}

    void start_line() { fold_.add_white_space(); }
    void append(std::string_view piece) { fold_.add(piece); }
    void drop(std::string_view part) {
        dropped_well_formed_ = dropped_well_formed_ && text::is_valid_utf8(part);
    }
    void end_line() {}
    bool finish() { return fold_.finish() && dropped_well_formed_; }

private:
    PieceFold fold_;
    bool dropped_well_formed_ = true;
};

}  // namespace

std::optional<std::size_t> markdown_link_len(std::string_view text) {
    if (!text.starts_with('[')) {
        return std::nullopt;
    }
    return LinkFinder(text).link_at(0);
}

std::string strip_markdown(std::string_view text) {
    std::string out;
    strip_markdown_into(text, out);
    return out;
}

void strip_markdown_into(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    StrippedLines lines(out);
    put_lines(text, lines);
}

bool fold_markdown_into(std::string_view text, std::string& out) {
    bool well_formed = false;
    {
        FoldedLines lines(out, text.size());
        put_lines(text, lines);
        well_formed = lines.finish();
    }
    return well_formed;
}

}  // namespace quorvale::library::search
