#pragma once

#include <cstdint>
#include <filesystem>

#include "audio/encoder/audio_encoder.hpp"
#include "audio/import_decode/audio_file.hpp"
#include "base/error.hpp"

namespace quorvale::library::import {

// The file opened for decoding, with its extension as the format hint when it is an import extension.
base::Result<audio::import_decode::AudioFile> open_import_audio(const std::filesystem::path& path);

// Whether the file's audio can be decoded: only creates a decoder.
base::Status check_import_decodable(const std::filesystem::path& path);

// Converts the file into a mono AAC M4A at `target` and returns the number of samples written.
base::Result<std::uint64_t> convert_import_audio(const std::filesystem::path& source,
                                                const std::filesystem::path& target,
                                                const audio::encoder::EncoderFactory& encoders);

// Whether the file is an M4A whose AAC track the chunk reader cuts as it is, so that it is copied byte for
// byte. Reads the box headers and the movie box, never the media data.
bool is_copyable_m4a(const std::filesystem::path& path);

}  // namespace quorvale::library::import
