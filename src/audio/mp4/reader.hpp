#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/mp4/es_descriptor.hpp"
#include "audio/mp4/sample_tables.hpp"
#include "audio/mp4/types.hpp"
#include "base/error.hpp"

namespace quorvale::audio::mp4 {

// An "mp4a" sample entry.
struct AudioEntry {
    std::uint16_t channel_count = 0;
    std::uint16_t sample_size = 0;
    std::uint32_t sample_rate = 0;
    // None when the entry has no readable "esds".
    std::optional<EsDescriptor> es;
};

struct Track {
    std::uint32_t id = 0;
    FourCc handler{};
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    std::string language;
    std::vector<FourCc> entry_types;
    // The first "mp4a" entry, if the track has one.
    std::optional<AudioEntry> audio;
    SampleTables tables;

    base::Result<std::uint32_t> sample_count() const;
};

struct Movie {
    std::optional<FileType> file_type;
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    std::vector<Track> tracks;
};

// Reads the movie box and its tracks from a whole file in memory. The result refers to `bytes`, which
// must outlive it. Damaged input gives an error, never a read outside `bytes`.
base::Result<Movie> read_movie(std::span<const std::uint8_t> bytes);

// The top-level boxes a movie is read from, and the size of the whole file they came from.
struct MovieBoxes {
    std::optional<std::span<const std::uint8_t>> file_type;  // the payload of the first "ftyp"
    std::span<const std::uint8_t> movie;                     // the payload of the first "moov"
    std::uint64_t file_size = 0;
};

// The same as read_movie from those boxes alone, for a file that is not held in memory. The result refers
// to the payloads, which must outlive it.
base::Result<Movie> read_movie_boxes(const MovieBoxes& boxes);

// Where a sample's bytes lie in the file.
struct SampleExtent {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// A sample without its bytes, and where they lie in the file.
struct LocatedSample {
    Sample sample;  // its bytes are empty
    SampleExtent extent;
};

// Walks a track's samples. Reading them in order costs constant time per sample.
class SampleReader {
public:
    SampleReader(const Track& track, std::span<const std::uint8_t> file);
    // A reader that only locates samples in a file of that size; read() needs the bytes.
    SampleReader(const Track& track, std::uint64_t file_size);

    // Sample `number` (from 1); none when the tables do not hold it. An error when its bytes lie outside
    // the file.
    base::Result<std::optional<Sample>> read(std::uint32_t number);
    // Where sample `number` lies, with the same answers as read().
    base::Result<std::optional<SampleExtent>> locate(std::uint32_t number);
    // Everything read() gives but the bytes, with the same answers; a reader that only locates can give it.
    base::Result<std::optional<LocatedSample>> describe(std::uint32_t number);

private:
    // Moves the cursor onto sample `number`: whether the tables hold it; an error when its bytes lie
    // outside the file.
    base::Result<bool> seek(std::uint32_t number);
    void rewind();
    // Moves the cursor onto the next sample; false when the tables end.
    bool step();
    bool locate_chunk();

    const SampleTables& tables_;
    std::span<const std::uint8_t> file_;
    std::uint64_t file_size_ = 0;
    std::uint32_t count_ = 0;

    // The cursor stands on sample `current_` (1-based), whose fields follow.
    std::uint32_t current_ = 0;
    bool ended_ = false;
    std::uint64_t time_ = 0;
    std::uint64_t offset_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t duration_ = 0;
    std::int32_t composition_ = 0;

    std::size_t duration_run_ = 0;
    std::uint32_t duration_left_ = 0;
    std::size_t offset_run_ = 0;
    std::uint32_t offset_left_ = 0;
    std::size_t chunk_run_ = 0;
    std::uint64_t chunk_ = 0;
    std::uint32_t in_chunk_ = 0;
    std::uint32_t chunk_samples_ = 0;
    std::size_t sync_index_ = 0;
};

}  // namespace quorvale::audio::mp4
