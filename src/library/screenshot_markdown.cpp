/*
 * Builds the Markdown that ties screenshots to a recording's text and recognizes such references
 * again. Links are made in one place, in a short form by name or a full form by path, and the
 * functions that insert or append them all go through it. Blocks are kept apart by one blank line.
 * The check for missing speech accepts the bare names and image links of screenshots, so a
 * transcript holding only those counts as empty.
 */
#include "library/screenshot_markdown.hpp"

#include <fmt/format.h>

#include "storage/shot_names.hpp"
#include "text/unicode.hpp"

namespace quorvale::library {
namespace {

// Keeps the link target inside its angle brackets and on one line.
std::string encode_link_target(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    // The percent sign is encoded too, so a path that already contains "%3C" becomes "%253C" and
    // decodes back to itself.
    for (const char c : path) {
        switch (c) {
            case '%': out += "%25"; break;
            case '<': out += "%3C"; break;
            case '>': out += "%3E"; break;
            case '\n': out += "%0A"; break;
            case '\r': out += "%0D"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// The separator goes in only between pieces, so the text never starts with a blank line.
void add_piece(std::string& joined, std::string_view piece) {
    if (!joined.empty()) {
        joined += "\n\n";
    }
    joined += piece;
}

// Accepts a bare shot file name or an image link labelled with one. The link's target is not
// examined, so both link forms match.
bool is_screenshot_reference(std::string_view line) {
    if (storage::is_shot_file_name(line)) {
        return true;
    }
    if (!line.starts_with("![") || !line.ends_with(")")) {
        return false;
    }
    // The search starts after "![". In "![a.png](x)" it finds position 7, which leaves the five
    // characters of "a.png" as the label.
    const std::size_t label_end = line.find("](", 2);
    return label_end != std::string_view::npos && storage::is_shot_file_name(line.substr(2, label_end - 2));
}

}  // namespace

std::string screenshot_markdown_link(const ShotFile& shot, ScreenshotLinks links) {
    if (links == ScreenshotLinks::name) {
        return fmt::format("![{0}]({0})", shot.file);
    }
    return fmt::format("![{}](<{}>)", shot.file, encode_link_target(text::utf8_lossy(shot.path.native())));
}

std::string screenshot_links(const std::vector<ShotFile>& shots, ScreenshotLinks links) {
    std::string joined;
    for (const ShotFile& shot : shots) {
        add_piece(joined, screenshot_markdown_link(shot, links));
    }
    return joined;
}

// Walks chunks and shots together in one pass, so both must be in ascending time order. With
// chunks at 0 and 10000 ms and shots at 0, 5000 and 12000 ms, the first shot precedes chunk one,
// the second precedes chunk two and the third ends the text.
std::string insert_screenshots_inline(const std::vector<std::uint64_t>& chunk_starts_ms,
                                      const std::vector<std::string>& chunk_texts,
                                      const std::vector<ShotFile>& shots, ScreenshotLinks links) {
    std::string joined;
    std::size_t next_shot = 0;
    // Places the shots from next_shot up to end as one piece and moves next_shot on, so no shot is
    // placed twice.
    const auto place_shots_until = [&](std::size_t end) {
        if (end > next_shot) {
            const std::vector<ShotFile> due(shots.begin() + static_cast<std::ptrdiff_t>(next_shot),
                                            shots.begin() + static_cast<std::ptrdiff_t>(end));
            add_piece(joined, screenshot_links(due, links));
            next_shot = end;
        }
    };
    // Entries beyond the shorter of the two lists are ignored.
    const std::size_t chunks = std::min(chunk_starts_ms.size(), chunk_texts.size());
    for (std::size_t i = 0; i < chunks; ++i) {
        std::size_t end = next_shot;
        while (end < shots.size() && shots[end].offsetMs <= chunk_starts_ms[i]) {
            ++end;
        }
        place_shots_until(end);
        // A blank chunk adds no text, but the shots due before it have already been placed.
        if (const std::string_view text = text::trim(chunk_texts[i]); !text.empty()) {
            add_piece(joined, text);
        }
    }
    // Shots later than the last chunk's start go at the end, as do all shots when there are no
    // chunks.
    place_shots_until(shots.size());
    if (!shots.empty() && !joined.empty()) {
        joined += "\n";
    }
    return joined;
}

std::string append_screenshots_to_transcript(std::string_view transcript, const std::vector<ShotFile>& shots,
                                             ScreenshotLinks links) {
    // Without shots the transcript is returned as it is, trailing whitespace included.
    if (shots.empty()) {
        return std::string(transcript);
    }
    const std::string_view body = text::trim_end(transcript);
    const std::string all_links = screenshot_links(shots, links);
    if (body.empty()) {
        return all_links + "\n";
    }
    return fmt::format("{}\n\n{}\n", body, all_links);
}

std::string append_screenshots_to_output(std::string_view document, const std::vector<ShotFile>& shots,
                                         ScreenshotLinks links) {
    std::vector<ShotFile> missing;
    for (const ShotFile& shot : shots) {
        // Looks for the opening that both link forms share, so either counts as placed. A mention
        // of the file name alone does not.
        if (document.find(fmt::format("![{}](", shot.file)) == std::string_view::npos) {
            missing.push_back(shot);
        }
    }
    if (missing.empty()) {
        return std::string(document);
    }
    return fmt::format("{}\n\n## Screenshots\n\n{}\n", text::trim_end(document), screenshot_links(missing, links));
}

bool is_no_speech(std::string_view transcript) {
    std::size_t start = 0;
    // The bound includes the size itself, which lets an empty last line through; the final step
    // then sets start to size + 1 and ends the loop.
    while (start <= transcript.size()) {
        std::size_t end = transcript.find('\n', start);
        if (end == std::string_view::npos) {
            end = transcript.size();
        }
        const std::string_view line = text::trim(transcript.substr(start, end - start));
        if (!line.empty() && !is_screenshot_reference(line)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The heading for screenshots appears only when there are some to list.
std::string no_speech_document(const std::vector<ShotFile>& shots, ScreenshotLinks links) {
    std::string document = "# No speech recorded\n\nThis recording has no speech to summarize.\n";
    if (!shots.empty()) {
        document += fmt::format("\n## Screenshots\n\n{}\n", screenshot_links(shots, links));
    }
    return document;
}

}  // namespace quorvale::library
