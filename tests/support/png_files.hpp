#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorvale::testing {

// A decoded picture: RGBA, 4 bytes a pixel, rows top to bottom.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes a PNG file to RGBA; an empty picture when it cannot be read.
RgbaPicture read_png(const std::filesystem::path& path);

}  // namespace quorvale::testing
