/*
 * Walks a track's sample tables with a cursor that moves forward one sample at a time. seek()
 * drives it: it rewinds when the wanted sample is not ahead, then calls step(), which advances the
 * duration, composition, chunk and size tables together. locate() and describe() report what the
 * cursor holds, and read() adds the bytes to what describe() gives. The raw table reads rely on
 * parse_sample_tables having checked the tables' lengths and order.
 */
#include <limits>

#include "audio/mp4/fields.hpp"
#include "audio/mp4/reader.hpp"
#include "base/failure.hpp"

namespace quorvale::audio::mp4 {
namespace {

std::unexpected<base::AppError> outside_the_file() {
    return base::fail(base::AppError::Kind::AudioInvalid, "sample outside the file");
}

}  // namespace

// Delegates first, so `file_size_` and `file_.size()` agree for a reader that holds the bytes.
SampleReader::SampleReader(const Track& track, std::span<const std::uint8_t> file)
    : SampleReader(track, static_cast<std::uint64_t>(file.size())) {
    file_ = file;
}

SampleReader::SampleReader(const Track& track, std::uint64_t file_size)
    : tables_(track.tables), file_size_(file_size) {
    // With a table error or no sizes, `count_` stays 0 and seek() refuses every number, so the
    // tables are not touched. `tables_` is a reference, so the track must outlive the reader.
    if (!tables_.error && tables_.has_sizes) {
        count_ = tables_.count;
    }
}

void SampleReader::rewind() {
    current_ = 0;
    ended_ = false;
    time_ = 0;
    offset_ = 0;
    size_ = 0;
    duration_ = 0;
    composition_ = 0;
    duration_run_ = 0;
    duration_left_ = 0;
    offset_run_ = 0;
    offset_left_ = 0;
    chunk_run_ = 0;
    chunk_ = 0;
    in_chunk_ = 0;
    chunk_samples_ = 0;
    sync_index_ = 0;
}

// Sets the offset and sample count of chunk `chunk_`, which counts from 0 while the table counts
// from 1. With runs starting at chunks 1 and 4, `chunk_` 2 still uses the first run and `chunk_` 3
// the second.
bool SampleReader::locate_chunk() {
    const std::size_t runs = tables_.chunk_runs.size() / 12;
    const std::uint64_t chunks = tables_.chunks.size() / (tables_.wide_chunks ? 8 : 4);
    while (true) {
        if (chunk_ >= chunks || runs == 0) {
            return false;
        }
        while (chunk_run_ + 1 < runs && be32(tables_.chunk_runs, (chunk_run_ + 1) * 12) - 1ULL <= chunk_) {
            ++chunk_run_;
        }
        const std::uint32_t per_chunk = be32(tables_.chunk_runs, chunk_run_ * 12 + 4);
        if (per_chunk == 0) {
            // Chunks without samples: go on with the next run.
            if (chunk_run_ + 1 >= runs) {
                return false;
            }
            // Jumps over the whole empty run at once. First chunks strictly increase, so this
            // moves `chunk_` forward and the loop ends.
            chunk_ = be32(tables_.chunk_runs, (chunk_run_ + 1) * 12) - 1ULL;
            continue;
        }
        chunk_samples_ = per_chunk;
        in_chunk_ = 0;
        offset_ = tables_.wide_chunks ? be64(tables_.chunks, static_cast<std::size_t>(chunk_) * 8)
                                      : be32(tables_.chunks, static_cast<std::size_t>(chunk_) * 4);
        return true;
    }
}

bool SampleReader::step() {
    if (ended_ || current_ >= count_) {
        ended_ = true;
        return false;
    }
    const bool first = current_ == 0;
    if (!first) {
        // Time and offset advance by the previous sample's duration and size, so this must happen
        // before those fields are overwritten below.
        time_ += duration_;
        ++in_chunk_;
        if (offset_ > std::numeric_limits<std::uint64_t>::max() - size_) {
            ended_ = true;
            return false;
        }
        offset_ += size_;
    }
    ++current_;

    const std::size_t duration_runs = tables_.durations.size() / 8;
    // A loop, because runs with a count of 0 must be passed over. Samples beyond the last run do
    // not exist: ten sizes with durations for eight give eight samples.
    while (duration_left_ == 0) {
        if (duration_run_ >= duration_runs) {
            ended_ = true;
            return false;
        }
        duration_left_ = be32(tables_.durations, duration_run_ * 8);
        duration_ = be32(tables_.durations, duration_run_ * 8 + 4);
        ++duration_run_;
    }
    --duration_left_;

    const std::size_t offset_runs = tables_.offsets.size() / 8;
    while (offset_left_ == 0 && offset_run_ < offset_runs) {
        offset_left_ = be32(tables_.offsets, offset_run_ * 8);
        const std::uint32_t raw = be32(tables_.offsets, offset_run_ * 8 + 4);
        // Unsigned offsets that do not fit are clamped, so 0x80000000 becomes 2147483647. In a
        // signed table 0xFFFFFC00 is -1024.
        composition_ = tables_.signed_offsets || raw <= static_cast<std::uint32_t>(INT32_MAX)
                           ? static_cast<std::int32_t>(raw)
                           : INT32_MAX;
        ++offset_run_;
    }
    if (offset_left_ > 0) {
        --offset_left_;
    } else {
        // Unlike durations, composition offsets may run out; the remaining samples get 0.
        composition_ = 0;
    }

    // Within a chunk the samples lie back to back, so the sum above is right. At a chunk's end
    // locate_chunk() replaces it with the new chunk's own offset.
    if (first || in_chunk_ >= chunk_samples_) {
        if (!first) {
            ++chunk_;
        }
        if (!locate_chunk()) {
            ended_ = true;
            return false;
        }
    }

    const std::size_t index = current_ - 1;
    if (tables_.constant_size != 0) {
        size_ = tables_.constant_size;
    } else if (tables_.size_bits == 32) {
        size_ = be32(tables_.sizes, index * 4);
    } else if (tables_.size_bits == 16) {
        size_ = (static_cast<std::uint32_t>(tables_.sizes[index * 2]) << 8) | tables_.sizes[index * 2 + 1];
    } else if (tables_.size_bits == 8) {
        size_ = tables_.sizes[index];
    } else {
        const std::uint8_t pair = tables_.sizes[index / 2];
        // Two sizes share a byte, high half first: 0x5A gives 5, then 10.
        size_ = index % 2 == 0 ? pair >> 4 : pair & 0x0F;
    }
    return true;
}

base::Result<bool> SampleReader::seek(std::uint32_t number) {
    if (number == 0 || number > count_) {
        return false;
    }
    // Equality also rewinds: a step that failed midway has already counted its sample in
    // `current_`, and without this its half-filled fields would be returned.
    if (number <= current_) {
        rewind();
    }
    while (current_ < number) {
        if (!step()) {
            return false;
        }
    }
    // Testing the offset first keeps the subtraction from wrapping. The cursor stays on the sample
    // after this error, so later ones can still be reached.
    if (offset_ > file_size_ || size_ > file_size_ - offset_) {
        return outside_the_file();
    }
    return true;
}

base::Result<std::optional<SampleExtent>> SampleReader::locate(std::uint32_t number) {
    if (!TRY(seek(number))) {
        return std::nullopt;
    }
    return SampleExtent{offset_, size_};
}

base::Result<std::optional<LocatedSample>> SampleReader::describe(std::uint32_t number) {
    // Straight from the cursor: a call per sample of a long recording, where copying a located extent
    // through a second result cost more than the walk.
    if (!TRY(seek(number))) {
        return std::nullopt;
    }
    LocatedSample located;
    located.extent = SampleExtent{offset_, size_};
    Sample& sample = located.sample;
    sample.start_time = time_;
    sample.duration = duration_;
    sample.composition_offset = composition_;
    sample.sync = true;
    if (tables_.sync) {
        const std::span<const std::uint8_t> sync = *tables_.sync;
        const std::size_t entries = sync.size() / 4;
        // The index only moves forward and rewind() resets it. With entries 1 and 50, sample 20
        // stops at 50 and is not a sync sample. A table with no entries marks none.
        while (sync_index_ < entries && be32(sync, sync_index_ * 4) < number) {
            ++sync_index_;
        }
        sample.sync = sync_index_ < entries && be32(sync, sync_index_ * 4) == number;
    }
    return located;
}

base::Result<std::optional<Sample>> SampleReader::read(std::uint32_t number) {
    auto located = TRY(describe(number));
    if (!located) {
        return std::nullopt;
    }
    const SampleExtent& extent = located->extent;
    // Checked against the bytes actually held: a reader built from a size alone has none, so a
    // sample with a nonzero size gives an error here.
    if (extent.offset > file_.size() || extent.size > file_.size() - extent.offset) {
        return outside_the_file();
    }
    Sample sample = located->sample;
    sample.bytes = file_.subspan(static_cast<std::size_t>(extent.offset), extent.size);
    return sample;
}

}  // namespace quorvale::audio::mp4
