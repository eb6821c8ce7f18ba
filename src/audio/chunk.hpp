#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "audio/audio_chunk.hpp"
#include "audio/mp4/reader.hpp"
#include "base/error.hpp"

namespace quorvale::audio {

// Cuts the AAC track of an M4A file into chunks without decoding: a chunk ends at every cut point (ms from
// the start, any order, repeats allowed) and, between cut points, every `chunk_ms` after the last one. Each
// chunk is a complete M4A file in memory holding the source's access units byte for byte, the first
// starting at 0. Failures are AudioInvalid with a reason ("unsupported file", "not a valid m4a file",
// "no AAC track", ...), or the read error of the file (for example Io "NotFound").
base::Result<std::vector<AudioChunk>> read_m4a(const std::filesystem::path& path, std::uint64_t chunk_ms,
                                               std::span<const std::uint64_t> cut_points);

// Takes each chunk as it is cut, in order. It may move the chunk's bytes away to keep them; the buffer left
// behind is reused for the next chunk, so a consumer that keeps none holds one chunk in memory at a time.
// A failure it returns ends the cut with that failure.
using ChunkConsumer = std::function<base::Status(AudioChunk& chunk)>;

// read_m4a that hands over each chunk as soon as it is written instead of gathering them: the chunks and the
// failures are the same, though chunks before a failure have been handed over by then.
base::Status cut_m4a_file(const std::filesystem::path& path, std::uint64_t chunk_ms,
                          std::span<const std::uint64_t> cut_points, const ChunkConsumer& consume);

// The same over the bytes of a whole file.
base::Result<std::vector<AudioChunk>> chunk_m4a(std::span<const std::uint8_t> bytes, std::uint64_t chunk_ms,
                                                std::span<const std::uint64_t> cut_points);

// Whether chunk_m4a would cut the file that these boxes come from, judged from the sample tables and the
// file's size without the media data: success, or the AudioInvalid reason chunk_m4a would give.
base::Status check_cuttable(const mp4::MovieBoxes& boxes);

}  // namespace quorvale::audio
