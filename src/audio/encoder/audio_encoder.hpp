#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "base/error.hpp"

namespace quorvale::audio::encoder {

// The sink of a recording: mono 32-bit float samples in buffers of any length, written to an audio file.
class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;

    virtual base::Status push(std::span<const float> samples) = 0;
    // Ends the file and returns the number of samples pushed; no samples are taken after it. After a failed
    // push it keeps what was written before the failure. An encoder dropped without finish() leaves an
    // unfinished file.
    virtual base::Result<std::uint64_t> finish() = 0;
};

// Opens an encoder on a new file: (path, sample rate in Hz, channel count).
using EncoderFactory = std::function<base::Result<std::unique_ptr<AudioEncoder>>(
    const std::filesystem::path& path, std::uint32_t sample_rate, std::uint16_t channels)>;

}  // namespace quorvale::audio::encoder
