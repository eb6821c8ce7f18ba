#pragma once

#include <cstdint>

#include "audio/mp4/types.hpp"
#include "audio/mp4/writer.hpp"

namespace quorvale::audio::encoder {

// The file type of every recording and chunk: "M4A ", minor version 512, compatible "M4A ", "mp42", "isom".
mp4::FileType m4a_file_type();

// The track of a recording: AAC-LC mono at 64000 bit/s, timescale = sample rate, language "und".
mp4::AacTrackConfig m4a_track_config(std::uint32_t sample_rate, std::uint8_t frequency_index);

}  // namespace quorvale::audio::encoder
