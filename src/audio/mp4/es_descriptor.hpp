#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvale::audio::mp4 {

// The decoder configuration of an "esds" box.
struct EsDescriptor {
    std::uint8_t object_type_indication = 0;
    std::uint8_t stream_type = 0;
    std::uint32_t buffer_size = 0;
    std::uint32_t max_bit_rate = 0;
    std::uint32_t avg_bit_rate = 0;
    // The audio-specific configuration; empty when the descriptor has none.
    std::vector<std::uint8_t> decoder_specific_info;
};

// The decoder configuration in the payload of an "esds" box; none when it cannot be read.
std::optional<EsDescriptor> parse_esds(std::span<const std::uint8_t> payload);

}  // namespace quorvale::audio::mp4
