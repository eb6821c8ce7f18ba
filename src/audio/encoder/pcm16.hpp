#pragma once

#include <cstdint>
#include <span>

namespace quorvale::audio::encoder {

// A float sample as 16-bit PCM: clamped to ±1.0, times 32767, rounded half away from zero; NaN is 0.
std::int16_t to_pcm16(float sample);

// The same for every sample, into `out`, which holds at least as many.
void to_pcm16_block(std::span<const float> samples, std::int16_t* out);

// 16-bit PCM as floats, full scale ±1.0: each sample over 32768, which is exact.
inline float from_pcm16(std::int16_t sample) {
    return static_cast<float>(sample) * (1.0F / 32768.0F);
}

// The same for every sample, into `out`, which holds at least as many.
void from_pcm16_block(std::span<const std::int16_t> samples, float* out);

}  // namespace quorvale::audio::encoder
