#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/mp4/types.hpp"
#include "base/error.hpp"

namespace quorvale::audio::mp4 {

// The one audio track of a written file: AAC in an "mp4a" sample entry.
struct AacTrackConfig {
    std::uint32_t timescale = 0;
    std::string language = "und";
    // Written as both the maximum and the average bit rate of the decoder configuration.
    std::uint32_t bit_rate = 0;
    std::vector<std::uint8_t> audio_specific_config;
    std::uint16_t channel_count = 1;
    std::uint32_t sample_rate = 0;
};

// Where the check value of released sizes starts (FNV-1a's offset basis).
inline constexpr std::uint64_t size_check_start = 0xcbf29ce484222325ULL;

// The sample tables of a track, kept while its samples are written. The sizes of the first
// `released_sizes` samples may be kept elsewhere meanwhile (Mp4Writer::release_sizes); `sizes` then holds
// only those of the samples after them.
struct TrackTables {
    AacTrackConfig config;
    std::uint64_t duration = 0;  // track units; also the start time the next sample must have
    std::uint64_t chunk_duration = 0;
    std::uint32_t max_sample_size = 0;
    std::vector<std::uint32_t> sizes;
    std::uint32_t released_sizes = 0;
    // FNV-1a over the released sizes, to check them when they come back.
    std::uint64_t released_check = size_check_start;
    // While sizes are released, only the chunk being filled is listed; rebuild_chunks() lists them all
    // again from the sizes, the samples lying back to back from `first_offset`.
    std::vector<std::uint64_t> chunk_offsets;
    std::vector<std::uint32_t> chunk_sample_counts;
    std::uint64_t first_offset = 0;
    bool chunk_open = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> durations;   // runs of (count, duration)
    std::vector<std::pair<std::uint32_t, std::int32_t>> composition;  // runs of (count, offset)
    // 1-based numbers; listed only once some sample is not a sync sample.
    std::vector<std::uint32_t> sync_samples;
    bool all_sync = true;
    bool any_composition_offset = false;
    bool negative_composition_offset = false;

    // Adds a sample of `size` bytes that lies at `offset` of the file. Chunks close once they hold a second.
    void add(const Sample& sample, std::uint64_t offset, std::uint32_t size);
    std::uint64_t sample_count() const { return std::uint64_t{released_sizes} + sizes.size(); }
    // Lets go of the chunks before the one being filled.
    void release_chunks();
    // With every size in `sizes`: lists every chunk again. False when the chunk being filled does not come
    // out where it was.
    bool rebuild_chunks();
};

// The running check value of released sizes: FNV-1a over each size's four bytes, lowest first.
std::uint64_t size_check(std::uint64_t check, std::span<const std::uint32_t> sizes);

// What the movie box describes: the movie's timescale and duration, and its track if it has one.
struct MovieDescription {
    std::uint32_t timescale = 1;
    std::uint64_t duration = 0;
    const TrackTables* track = nullptr;
};

// The "moov" box. Fails with Encoder "movie box too large" when a box does not fit a 32-bit size.
base::Result<std::vector<std::uint8_t>> movie_box(const MovieDescription& movie);

}  // namespace quorvale::audio::mp4
