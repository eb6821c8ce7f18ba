#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvale::audio {

// Audio object type of AAC-LC.
inline constexpr std::uint8_t aac_lc_object_type = 2;

// The index of a rate in the MPEG-4 audio sampling-frequency table (96000 Hz is 0, 7350 Hz is 12).
std::optional<std::uint8_t> sampling_frequency_index(std::uint32_t rate);
// The rate of a table index; none above 12.
std::optional<std::uint32_t> sampling_frequency(std::uint8_t index);

// The two-byte audio-specific configuration: 5 bits object type, 4 bits frequency index, 4 bits channel
// configuration, 3 zero bits.
std::array<std::uint8_t, 2> audio_specific_config(std::uint8_t object_type, std::uint8_t frequency_index,
                                                  std::uint8_t channel_config);

// The leading fields of an audio-specific configuration.
struct AudioSpecificConfig {
    std::uint8_t object_type = 0;
    // 15 means an explicit rate follows in 24 bits; 13 and 14 are reserved.
    std::uint8_t frequency_index = 0;
    std::uint32_t explicit_frequency = 0;
    std::uint8_t channel_config = 0;
};

// Reads the object type, the frequency and the channel configuration; none when the bytes end first.
std::optional<AudioSpecificConfig> parse_audio_specific_config(std::span<const std::uint8_t> bytes);

// Why a configuration names no stream that can be cut or decoded: "unreadable AAC profile" (none was read,
// or object type 0), "unreadable sample rate" (not an index of the table) or "unreadable channel layout"
// (not 1 to 7). None when it can.
std::optional<std::string_view> unusable_config_reason(const std::optional<AudioSpecificConfig>& config);

}  // namespace quorvale::audio
