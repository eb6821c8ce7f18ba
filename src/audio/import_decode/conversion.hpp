#pragma once

#include <cstdint>
#include <filesystem>

#include "audio/encoder/audio_encoder.hpp"
#include "audio/import_decode/audio_file.hpp"
#include "base/error.hpp"

namespace quorvale::audio::import_decode {

// The longest output a conversion writes: twelve hours at the target rate.
inline constexpr std::uint64_t max_output_seconds = 12 * 60 * 60;

// The rate an imported file is written at: its own when the encoder takes it, else 48000 Hz.
std::uint32_t target_rate_for(std::uint32_t source_rate);

// Whether the file's first track with a known audio codec can be decoded: ImportFailed "The file has no
// audio track" or "Quorvale can't decode this kind of audio" otherwise. Only creates the decoder.
base::Status check_decodable(AudioFile& file);

// Decodes the first track that has a known audio codec and declares its sample rate, mixes it down to
// mono, resamples it to target_rate_for(its rate) and writes it through an encoder opened with
// `encoders` at `target`. Returns the number of samples the encoder wrote. A buffer whose rate differs
// from the one before goes through a resampler of its own rate, so a stream that changes its format
// keeps its length and pitch. Stops with "Longer than 12 hours" once more than `output_limit_seconds`
// have been pushed. On failure the encoder is dropped unfinished and the target stays incomplete.
base::Result<std::uint64_t> convert_to_m4a(AudioFile& file, const std::filesystem::path& target,
                                          const encoder::EncoderFactory& encoders,
                                          std::uint64_t output_limit_seconds = max_output_seconds);

}  // namespace quorvale::audio::import_decode
