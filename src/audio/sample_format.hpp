#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "audio/source.hpp"
#include "base/error.hpp"
#include "platform/audio_devices.hpp"

namespace quorvale::audio {

// The device sample formats the recording engine accepts, in this order of preference.
enum class SampleKind { f32, i16, u16 };

struct StreamFormat {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    SampleKind kind = SampleKind::f32;

    friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

// None for a format the engine never uses.
std::optional<SampleKind> sample_kind_of(platform::DeviceSampleFormat format);
platform::DeviceSampleFormat device_format_of(SampleKind kind);

// Picks the input stream format from a device's configuration ranges, in the order the library lists
// them: 48000 Hz, else 44100 Hz, else the highest rate up to 96000 Hz; then float before signed before
// unsigned 16-bit, then the fewest channels. Fails with MicUnavailable "no usable input configuration".
base::Result<StreamFormat> choose_input_config(std::span<const platform::InputConfigRange> ranges);

float sample_to_float(float sample);
float sample_to_float(std::int16_t sample);
float sample_to_float(std::uint16_t sample);

// Averages each group of `channels` consecutive samples into one; a shorter last group is averaged over
// the samples it has. Works in place.
void downmix_to_mono(SampleBuffer& samples, std::uint16_t channels);

// Converts interleaved device samples to float and down-mixes them to mono.
SampleBuffer to_mono_buffer(const platform::SampleData& data, std::uint16_t channels);

}  // namespace quorvale::audio
