#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
// failures are the same. A file whose tables cannot be cut fails before any chunk is handed over; a failure
// to read a chunk's samples comes after the chunks before it.
base::Status cut_m4a_file(const std::filesystem::path& path, std::uint64_t chunk_ms,
                          std::span<const std::uint64_t> cut_points, const ChunkConsumer& consume);

// The chunks of an M4A file, each cut from the file when it is asked for, in any order, as read_m4a cuts
// it: the file stays open, and only the chunk being cut is in memory. Not thread-safe.
class M4aChunks {
public:
    // Opens the file and finds its chunks from the sample tables. Fails as read_m4a does, but for a failure
    // to read the samples' bytes, which cut() gives.
    static base::Result<M4aChunks> open(const std::filesystem::path& path, std::uint64_t chunk_ms,
                                        std::span<const std::uint64_t> cut_points);

    M4aChunks(M4aChunks&&) noexcept;
    M4aChunks& operator=(M4aChunks&&) noexcept;
    ~M4aChunks();

    // Every chunk with its index and times, in order, without its bytes.
    const std::vector<AudioChunk>& listing() const;
    // Writes chunk `position` of the listing into `chunk`, in the room its bytes hold already.
    base::Status cut(std::size_t position, AudioChunk& chunk);
    // Writes the same bytes as a new file at `target`, in place of any file or link there (never through
    // the link). The sample bytes go from file to file in the kernel where it can; the file is written, not
    // synced to the disk. A file that could not be written whole is removed; the failures are cut()'s, or
    // the Io errors of the target.
    base::Status cut_to_file(std::size_t position, const std::filesystem::path& target);

private:
    struct File;
    explicit M4aChunks(std::unique_ptr<File> file);
    std::unique_ptr<File> file_;
};

// The same over the bytes of a whole file.
base::Result<std::vector<AudioChunk>> chunk_m4a(std::span<const std::uint8_t> bytes, std::uint64_t chunk_ms,
                                                std::span<const std::uint64_t> cut_points);

// Whether chunk_m4a would cut the file that these boxes come from, judged from the sample tables and the
// file's size without the media data: success, or the AudioInvalid reason chunk_m4a would give.
base::Status check_cuttable(const mp4::MovieBoxes& boxes);

}  // namespace quorvale::audio
