#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace quorvale::audio {

// The largest M4A file the decoder takes (64 MiB); in practice it gets one chunk.
inline constexpr std::size_t max_decode_input = 64 * 1024 * 1024;

// Decodes the AAC track of an M4A file in memory to mono 32-bit float samples at 16000 Hz, each within
// ±1.0. Failures are AudioInvalid "not a valid m4a file", "no AAC track" or "AAC decode failed", or the
// resampler's error for a rate it does not take.
base::Result<std::vector<float>> decode_m4a_to_pcm16k(std::span<const std::uint8_t> bytes);

}  // namespace quorvale::audio
