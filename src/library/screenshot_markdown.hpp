#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/screenshots.hpp"

namespace quorvale::library {

// "![name](name)", or "![name](<full path>)" with the path's '%', '<', '>' and line breaks encoded.
std::string screenshot_markdown_link(const ShotFile& shot, ScreenshotLinks links);

// The shots' links with a blank line between them.
std::string screenshot_links(const std::vector<ShotFile>& shots, ScreenshotLinks links);

// The transcript with each shot's link before the first chunk that starts at or after it.
std::string insert_screenshots_inline(const std::vector<std::uint64_t>& chunk_starts_ms,
                                      const std::vector<std::string>& chunk_texts,
                                      const std::vector<ShotFile>& shots, ScreenshotLinks links);

// The transcript with every shot's link at its end.
std::string append_screenshots_to_transcript(std::string_view transcript, const std::vector<ShotFile>& shots,
                                             ScreenshotLinks links);

// The written document with a "## Screenshots" section for the shots the writer did not place itself.
std::string append_screenshots_to_output(std::string_view document, const std::vector<ShotFile>& shots,
                                         ScreenshotLinks links);

// True when every non-empty line is a screenshot reference (also when there is none).
bool is_no_speech(std::string_view transcript);

// The document written in place of a summary for a recording without speech.
std::string no_speech_document(const std::vector<ShotFile>& shots, ScreenshotLinks links);

}  // namespace quorvale::library
