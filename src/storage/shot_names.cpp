/*
 * Makes and checks screenshot file names, which carry the offset into the recording.
 * screenshot_file_name takes the name for the offset and adds a number when the folder already has
 * it. The names built here use only characters that is_shot_file_name accepts.
 */
#include "storage/shot_names.hpp"

#include <fmt/format.h>

#include "storage/file_access.hpp"

namespace quorvale::storage {
std::string shot_file_name_for_offset(std::uint64_t offset_ms) {
    const std::uint64_t hours = offset_ms / 3600000;
    // For 3723000 ms there are 3723 seconds: 3723 % 3600 is 123, and 123 / 60 gives 2 minutes, so
    // the name is "shot-1h02m03s.png".
    const std::uint64_t minutes = (offset_ms / 1000) % 3600 / 60;
    const std::uint64_t seconds = (offset_ms / 1000) % 60;
    if (hours == 0) {
        return fmt::format("shot-{:02}m{:02}s.png", minutes, seconds);
    }
    return fmt::format("shot-{}h{:02}m{:02}s.png", hours, minutes, seconds);
}

std::string screenshot_file_name(const std::filesystem::path& recording_dir, std::uint64_t offset_ms) {
    const std::string name = shot_file_name_for_offset(offset_ms);
    if (!entry_exists(recording_dir / name)) {
        return name;
    }
    // Drops the four bytes of ".png" so that the number goes before the extension.
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
    // Numbering starts at 2 because the plain name counts as the first.
    for (std::uint64_t number = 2;; ++number) {
        std::string candidate = fmt::format("{}-{}.png", stem, number);
        if (!entry_exists(recording_dir / candidate)) {
            return candidate;
        }
    }
}

bool is_shot_file_name(std::string_view name) {
    constexpr std::string_view prefix = "shot-";
    constexpr std::string_view suffix = ".png";
    // The last condition keeps the length subtraction in the loop below from wrapping.
    if (name.size() < 5 || name.size() > 64 || !name.starts_with(prefix) || !name.ends_with(suffix) ||
        name.size() < prefix.size() + suffix.size()) {
        return false;
    }
    for (const char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())) {
        const bool allowed = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvale::storage
