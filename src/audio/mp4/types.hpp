#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::audio::mp4 {

using FourCc = std::array<char, 4>;

constexpr FourCc fourcc(std::string_view text) {
    return {text[0], text[1], text[2], text[3]};
}
inline std::string to_string(const FourCc& code) {
    return {code.begin(), code.end()};
}

// The file type box.
struct FileType {
    FourCc major_brand{};
    std::uint32_t minor_version = 0;
    std::vector<FourCc> compatible_brands;
};

// One sample of a track. Times are in track units.
struct Sample {
    std::uint64_t start_time = 0;
    std::uint32_t duration = 0;
    std::int32_t composition_offset = 0;
    bool sync = true;
    std::span<const std::uint8_t> bytes;
};

}  // namespace quorvale::audio::mp4
