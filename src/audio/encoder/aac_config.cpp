/*
 * Packs and parses the MPEG-4 audio-specific configuration and converts between sample rates and
 * their table indexes. Parsing only reports bytes that end too early; unusable_config_reason()
 * then judges the values, so a configuration can parse and still be refused.
 */
#include "audio/encoder/aac_config.hpp"

#include <algorithm>
#include <cstddef>

namespace quorvale::audio {
namespace {

// A rate's position is its index in the standard's table, so the order must not change: 44100 is
// at 4.
constexpr std::array<std::uint32_t, 13> sampling_frequencies{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                             22050, 16000, 12000, 11025, 8000,  7350};

// Reads bits most significant first; reports running past the end instead of reading it.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The length is checked before any bit is taken, so a failed read leaves the position where it
    // was. The result holds at most 32 bits.
    std::optional<std::uint32_t> read(unsigned count) {
        if (position_ + count > bytes_.size() * 8) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++position_) {
            // Position 10 is in byte 1, shifted right by 5: the third bit from the top.
            const unsigned bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1U;
            value = (value << 1) | bit;
        }
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::optional<std::uint8_t> sampling_frequency_index(std::uint32_t rate) {
    const auto found = std::find(sampling_frequencies.begin(), sampling_frequencies.end(), rate);
    if (found == sampling_frequencies.end()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(found - sampling_frequencies.begin());
}

std::optional<std::uint32_t> sampling_frequency(std::uint8_t index) {
    if (index >= sampling_frequencies.size()) {
        return std::nullopt;
    }
    return sampling_frequencies[index];
}

std::array<std::uint8_t, 2> audio_specific_config(std::uint8_t object_type, std::uint8_t frequency_index,
                                                  std::uint8_t channel_config) {
    // Object type 2, index 4 and one channel give 0x1000 + 0x200 + 0x08 = 0x1208, so the bytes
    // 0x12 and 0x08. The masks cut wider values to their fields.
    const unsigned bits = (static_cast<unsigned>(object_type & 0x1F) << 11) |
                          (static_cast<unsigned>(frequency_index & 0x0F) << 7) |
                          (static_cast<unsigned>(channel_config & 0x0F) << 3);
    return {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits & 0xFF)};
}

std::optional<AudioSpecificConfig> parse_audio_specific_config(std::span<const std::uint8_t> bytes) {
    BitReader bits(bytes);
    AudioSpecificConfig config;
    auto object_type = bits.read(5);
    if (!object_type) {
        return std::nullopt;
    }
    // 31 is an escape value: six more bits follow, giving types 32 to 95, which still fit in a
    // byte.
    if (*object_type == 31) {
        const auto extended = bits.read(6);
        if (!extended) {
            return std::nullopt;
        }
        object_type = 32 + *extended;
    }
    config.object_type = static_cast<std::uint8_t>(*object_type);
    const auto index = bits.read(4);
    if (!index) {
        return std::nullopt;
    }
    config.frequency_index = static_cast<std::uint8_t>(*index);
    if (*index == 15) {
        const auto frequency = bits.read(24);
        if (!frequency) {
            return std::nullopt;
        }
        config.explicit_frequency = *frequency;
    }
    const auto channels = bits.read(4);
    if (!channels) {
        return std::nullopt;
    }
    config.channel_config = static_cast<std::uint8_t>(*channels);
    return config;
}

std::optional<std::string_view> unusable_config_reason(const std::optional<AudioSpecificConfig>& config) {
    if (!config || config->object_type == 0) {
        return "unreadable AAC profile";
    }
    // This also refuses index 15, so a configuration with an explicit rate parses but is not
    // usable.
    if (config->frequency_index >= sampling_frequencies.size()) {
        return "unreadable sample rate";
    }
    if (config->channel_config < 1 || config->channel_config > 7) {
        return "unreadable channel layout";
    }
    return std::nullopt;
}

}  // namespace quorvale::audio
