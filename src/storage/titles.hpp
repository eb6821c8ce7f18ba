#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::storage {

inline constexpr std::size_t max_title_characters = 80;
// How much of a document is read to find its title.
inline constexpr std::size_t title_prefix_bytes = 4096;

// Removes leading white space and the Markdown markers "#", "*", "-" and ">".
std::string_view trim_markdown_prefix(std::string_view line);

// The first line that holds text once Markdown markers and "**" are gone, cut to 80 characters with "…".
std::optional<std::string> first_line_title(std::string_view text);

// The title of a transcript: its first line of text after the "# Transcript" heading.
std::optional<std::string> transcript_title(std::string_view transcript);

// A recording's length for its one-line description: "05:07" below an hour, "1:02:05" from an hour on.
std::string format_recording_length(std::uint64_t duration_ms);

}  // namespace quorvale::storage
