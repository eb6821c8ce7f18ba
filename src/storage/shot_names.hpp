#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvale::storage {

// "shot-03m07s.png" under one hour, "shot-1h02m03s.png" from one hour on; milliseconds are dropped.
std::string shot_file_name_for_offset(std::uint64_t offset_ms);

// The name for a new screenshot in the folder: the offset's name, or its first free "-2", "-3", ... variant.
std::string screenshot_file_name(const std::filesystem::path& recording_dir, std::uint64_t offset_ms);

// 5 to 64 bytes, "shot-" ... ".png", only '-', digits and lower-case ASCII letters between: a bare name
// that can never leave the recording folder.
bool is_shot_file_name(std::string_view name);

}  // namespace quorvale::storage
