/*
 * Makes display titles from Markdown text and formats recording lengths. A title is sought line by
 * line: each line is trimmed, freed of leading markers and of "**" and trimmed again, and the
 * first with anything left is cut to the limit. Transcripts take the same path once their heading
 * is removed.
 */
#include "storage/titles.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

bool is_marker_or_space(char32_t c) {
    return c == U'#' || c == U'*' || c == U'-' || c == U'>' || u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

// Scans once and goes on after each match, so with "**" as the piece "a***b" becomes "a*b".
std::string remove_all(std::string_view text, std::string_view piece) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece)) {
        out.append(text.substr(0, at));
        text.remove_prefix(at + piece.size());
    }
    out.append(text);
    return out;
}

}  // namespace

std::string_view trim_markdown_prefix(std::string_view line) {
    std::size_t offset = 0;
    while (offset < line.size()) {
        // Decoding advances a copy, so `offset` stays in front of the first character to keep.
        std::size_t next = offset;
        if (!is_marker_or_space(text::next_code_point(line, next))) {
            break;
        }
        offset = next;
    }
    return line.substr(offset);
}

std::optional<std::string> first_line_title(std::string_view text) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = text::trim(line);
        if (line.empty()) {
            continue;
        }
        const std::string cleaned = remove_all(trim_markdown_prefix(line), "**");
        const std::string_view title = text::trim(cleaned);
        // A line such as "---" holds nothing but markers and leaves no title, so the next line is
        // tried.
        if (title.empty()) {
            continue;
        }
        const std::string_view head = text::first_code_points(title, max_title_characters);
        // `head` is a prefix of `title`, so equal sizes mean that nothing was cut. The ellipsis
        // comes on top of the limit: 81 letters give 80 and "…".
        if (head.size() == title.size()) {
            return std::string(title);
        }
        return std::string(text::trim_end(head)) + "\u2026";
    }
    return std::nullopt;
}

std::optional<std::string> transcript_title(std::string_view transcript) {
    constexpr std::string_view heading = "# Transcript";
    if (transcript.size() >= heading.size() && transcript.starts_with(heading)) {
        transcript.remove_prefix(heading.size());
    }
    return first_line_title(transcript);
}

std::string format_recording_length(std::uint64_t duration_ms) {
    // 3,725,000 ms are 3725 s: 1 hour, then 125 s over it, which make 2 minutes and 5 seconds, so
    // "1:02:05". Parts of a second are dropped.
    const std::uint64_t hours = duration_ms / 3'600'000;
    const std::uint64_t minutes = (duration_ms / 1000 % 3600) / 60;
    const std::uint64_t seconds = duration_ms / 1000 % 60;
    if (duration_ms >= 3'600'000) {
        return fmt::format("{}:{:02}:{:02}", hours, minutes, seconds);
    }
    return fmt::format("{:02}:{:02}", minutes, seconds);
}

}  // namespace quorvale::storage
