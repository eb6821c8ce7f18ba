#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvale::audio::mp4 {

// The sample tables of a track as views into the file's bytes. Malformed tables leave an error that
// Track::sample_count() reports; absent tables cover no samples.
struct SampleTables {
    std::optional<std::string> error;
    bool has_sizes = false;
    std::uint32_t constant_size = 0;
    std::uint32_t count = 0;
    unsigned size_bits = 32;                  // 4, 8, 16 or 32 per entry
    std::span<const std::uint8_t> sizes;      // stsz/stz2 entries
    std::span<const std::uint8_t> durations;  // stts (count, delta) pairs
    std::span<const std::uint8_t> offsets;    // ctts (count, offset) pairs
    bool signed_offsets = false;
    std::span<const std::uint8_t> chunk_runs;  // stsc (first chunk, samples per chunk, description) triples
    std::span<const std::uint8_t> chunks;      // stco/co64 entries
    bool wide_chunks = false;
    std::optional<std::span<const std::uint8_t>> sync;  // stss entries; none: every sample is a sync sample
};

// The tables in the payload of an "stbl" box of a file of `file_size` bytes; the first table of each kind
// counts.
SampleTables parse_sample_tables(std::span<const std::uint8_t> stbl, std::size_t file_size);

}  // namespace quorvale::audio::mp4
