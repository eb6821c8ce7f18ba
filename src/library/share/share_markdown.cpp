/*
 * Rewrites the screenshot references of a Markdown text in one pass over its lines, asking a
 * callback about each name it recognises. A line that is nothing but a screenshot name is settled
 * in `share_markdown` itself; any other line goes through `rewrite_images`. Once something was
 * removed, a second pass squeezes the blank lines. `shot_names_in` runs the same walk with a
 * callback that records names, so collecting and rewriting agree on what counts as a reference.
 */
#include "library/share/share_markdown.hpp"

#include <fmt/format.h>

#include "storage/shot_names.hpp"
#include "text/forward_find.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::share {
namespace {

using text::ForwardFind;

std::string image_link(std::string_view name) { return fmt::format("![{0}]({0})", name); }

struct Line {
    std::string_view content;
    std::string_view terminator;  // the trailing run of carriage returns and line feeds
};

// Keeps the line ending apart so that it can be put back unchanged: "a\r\n" gives "a" and "\r\n",
// and a last line without a line feed gets an empty terminator.
Line split_terminator(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) {
        --end;
    }
    return {line.substr(0, end), line.substr(end)};
}

struct Rewritten {
    std::string content;
    // Tells a line emptied by a removal from one that was blank already.
    bool lost_image = false;
};

// Replaces the screenshot images of one line's content.
Rewritten rewrite_images(std::string_view content, const ShotInclusion& include) {
    Rewritten result;
    // The cursor only moves ahead, so the positions asked of each finder never go backwards.
    ForwardFind label_ends(content, "](");
    ForwardFind angle_ends(content, ">)");
    ForwardFind plain_ends(content, ")");
    std::size_t cursor = 0;
    for (std::size_t at = content.find("![", cursor); at != std::string_view::npos;
         at = content.find("![", cursor)) {
        result.content.append(content.substr(cursor, at - cursor));
        const std::size_t alt_start = at + 2;
        // Moves just past "![" so that a rejected match emits only those two characters and the
        // scan resumes inside the label. In "![a ![S](S)", with S a screenshot name, the first
        // label "a ![S" is refused and the inner image is still found.
        cursor = alt_start;
        const std::size_t alt_end = label_ends.at_or_after(alt_start);
        if (alt_end == std::string_view::npos ||
            !storage::is_shot_file_name(content.substr(alt_start, alt_end - alt_start))) {
            result.content.append("![");
            continue;
        }
        const std::string_view alt = content.substr(alt_start, alt_end - alt_start);
        const std::size_t target = alt_end + 2;
        std::size_t link_end = std::string_view::npos;
        // A target in angle brackets ends at ">)", so a lone ")" inside it does not end the link.
        // Without that closing pair the text stays as it is.
        if (target < content.size() && content[target] == '<') {
            if (const std::size_t close = angle_ends.at_or_after(target); close != std::string_view::npos) {
                link_end = close + 2;
            }
        } else if (const std::size_t close = plain_ends.at_or_after(target); close != std::string_view::npos) {
            link_end = close + 1;
        }
        if (link_end == std::string_view::npos) {
            result.content.append("![");
            continue;
        }
        // The new link points at the alt text, whatever path the old target held.
        if (include(alt)) {
            result.content.append(image_link(alt));
        } else {
            result.lost_image = true;
        }
        // Skips the whole link: in "![S](S)" with a five-character S, the target starts at 9, ")"
        // is at 14 and the scan goes on at 15.
        cursor = link_end;
    }
    result.content.append(content.substr(cursor));
    return result;
}

// Drops each blank line that follows a blank line.
std::string squeeze_blank_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool previous_blank = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(start, end - start);
        // Lines of spaces count as blank too. The first of a run is kept: "a\n\n\n\nb" becomes
        // "a\n\nb".
        const bool blank = text::trim(line).empty();
        if (!(blank && previous_blank)) {
            out.append(line);
        }
        previous_blank = blank;
        start = end;
    }
    return out;
}

}  // namespace

std::string share_markdown(std::string_view markdown, const ShotInclusion& include) {
    std::string out;
    out.reserve(markdown.size());
    bool removed = false;
    for (std::size_t start = 0; start < markdown.size();) {
        std::size_t end = markdown.find('\n', start);
        end = end == std::string_view::npos ? markdown.size() : end + 1;
        const Line line = split_terminator(markdown.substr(start, end - start));
        start = end;
        const std::string_view bare = text::trim(line.content);
        if (storage::is_shot_file_name(bare)) {
            if (include(bare)) {
                out.append(image_link(bare)).append(line.terminator);
            } else {
                // The terminator goes with the name, so no empty line is left in its place.
                removed = true;
            }
            continue;
        }
        Rewritten rewritten = rewrite_images(line.content, include);
        if (rewritten.lost_image) {
            removed = true;
            // Text left beside the image keeps the line: "- ![S](S)" leaves its list marker.
            if (text::trim(rewritten.content).empty()) {
                continue;
            }
        }
        out.append(rewritten.content).append(line.terminator);
    }
    return removed ? squeeze_blank_lines(out) : out;
}

std::set<std::string> shot_names_in(std::string_view markdown) {
    std::set<std::string> names;
    share_markdown(markdown, [&](std::string_view file) {
        names.emplace(file);
        return true;
    });
    return names;
}

}  // namespace quorvale::library::share
