#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "audio/mp4/box_walker.hpp"
#include "base/error.hpp"

namespace quorvale::audio {

// The largest "moov" box and the most top-level boxes that the check reads. A file past either is
// judged as one that cannot be cut ("unsupported file"), so that it is converted instead of copied.
inline constexpr std::uint64_t max_checked_movie_box = 64ull * 1024 * 1024;
inline constexpr std::uint64_t max_checked_file_type_box = 64 * 1024;
inline constexpr int max_checked_top_boxes = 4096;

// Fills `into` with the bytes at `offset` of the file, or fails.
using ReadAt = mp4::ReadAt;

// Whether read_m4a would cut the whole file, with the same answer: success, or the AudioInvalid reason
// ("unsupported file", "not a valid m4a file", "no AAC track", ...), or the file's read error. It reads
// only the top-level box headers, the "ftyp" box and the "moov" box, never the media data.
base::Status check_m4a_cuttable(const std::filesystem::path& path);

// The same over a file of `file_size` bytes read through `read_at`.
base::Status check_m4a_cuttable_in(const ReadAt& read_at, std::uint64_t file_size);

}  // namespace quorvale::audio
