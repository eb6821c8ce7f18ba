/*
 * Makes the JSON of a finished pipeline state and swaps state files on disk with control over
 * their length and modification time.
 */
#include "support/pipeline_state_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.hpp"

namespace quorvale::testing {

namespace fs = std::filesystem;

std::string pipeline_state_json(std::string_view kind, std::size_t kind_width) {
    const std::size_t padding = kind_width > kind.size() ? kind_width - kind.size() : 0;
    // The padding lands between the closing quote and the comma, where JSON ignores it: kind "ab"
    // at width 5 gets three spaces.
    return fmt::format(
        R"({{"version":1,"kind":"{}"{:{}},"stage":"done","errorCode":null,"errorMessage":null,)"
        R"("output":null,"language":"en","updatedAt":"2025-03-05T09:10:00"}})",
        kind, "", padding);
}

void rewrite_state_file(const fs::path& file, const std::optional<std::string>& text,
                        bool same_length_later) {
    const auto length = fs::exists(file) ? fs::file_size(file) : 0;
    const auto before = fs::exists(file) ? fs::last_write_time(file) : fs::file_time_type();
    if (text) {
        write_file(file, *text);
    } else {
        fs::remove(file);
    }
    if (same_length_later) {
        ASSERT_EQ(fs::file_size(file), length);
        // The time is set from the old one because two quick writes could otherwise carry the same
        // stamp.
        fs::last_write_time(file, before + std::chrono::seconds(1));
    }
}

}  // namespace quorvale::testing
