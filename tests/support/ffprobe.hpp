#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace quorvale::testing {

// What ffprobe says of a file's streams and format, as JSON; null when it cannot read it.
nlohmann::json ffprobe(const std::filesystem::path& path);

// The error output of decoding the whole file with ffmpeg; empty when it decodes cleanly.
std::string ffmpeg_decode_errors(const std::filesystem::path& path);

}  // namespace quorvale::testing
