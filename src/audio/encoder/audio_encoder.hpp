#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "base/error.hpp"
#include "records/enums.hpp"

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

    // Keeps the file recoverable should the program end before finish(): a journal of its access units
    // beside it, which names the recording's kind, and the audio flushed to the disk about every 2 s. The
    // journal stays locked until the encoder is released. Encoders without a file keep nothing.
    virtual base::Status keep_journal(records::RecordingType kind) {
        (void)kind;
        return {};
    }
};

// Opens an encoder on a new file: (path, sample rate in Hz, channel count).
using EncoderFactory = std::function<base::Result<std::unique_ptr<AudioEncoder>>(
    const std::filesystem::path& path, std::uint32_t sample_rate, std::uint16_t channels)>;

}  // namespace quorvale::audio::encoder
