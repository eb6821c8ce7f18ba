#include "audio/chunk.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/aac_track.hpp"
#include "audio/chunk_sink.hpp"
#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/file_window.hpp"
#include "audio/m4a_top_boxes.hpp"
#include "audio/mp4/reader.hpp"
#include "audio/mp4/writer.hpp"
#include "base/failure.hpp"
#include "storage/file_access.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

// A run of samples at least this long is read from the file straight into its chunk.
constexpr std::size_t direct_read_size = std::size_t{64} << 10;

std::unexpected<AppError> invalid(std::string_view text) {
    return base::fail(AppError::Kind::AudioInvalid, std::string(text));
}

std::uint64_t to_ms(std::uint64_t units, std::uint32_t timescale) {
    // Wide arithmetic only where the product would not fit: it is a call per sample otherwise.
    if (units <= std::numeric_limits<std::uint64_t>::max() / 1000) {
        return units * 1000 / timescale;
    }
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(units) * 1000 / timescale);
}

// The AAC track that chunk_m4a cuts, with the configuration its chunks are written with.
struct CutTrack {
    const mp4::Track* track = nullptr;
    std::uint32_t count = 0;
    mp4::AacTrackConfig chunk_track;
};

// The track points into `movie`, which must outlive it.
base::Result<CutTrack> cut_track(const base::Result<mp4::Movie>& movie) {
    if (!movie) {
        return invalid("not a valid m4a file");
    }
    CutTrack cut;
    cut.track = find_aac_track(*movie);
    if (cut.track == nullptr) {
        return invalid("no AAC track");
    }
    const mp4::Track& track = *cut.track;
    const auto& es = track.audio->es;
    const auto config = es ? parse_audio_specific_config(es->decoder_specific_info) : std::nullopt;
    if (const auto reason = unusable_config_reason(config)) {
        return invalid(*reason);
    }
    const auto count = track.sample_count();
    if (!count) {
        return invalid("unreadable samples");
    }
    if (*count == 0) {
        return invalid("no samples");
    }
    cut.count = *count;
    mp4::AacTrackConfig& chunk_track = cut.chunk_track;
    chunk_track.timescale = track.timescale == 0 ? 1 : track.timescale;
    chunk_track.language = "und";
    chunk_track.bit_rate = es->avg_bit_rate;
    // The source's configuration as it stands, so that any extension it carries survives the copy.
    chunk_track.audio_specific_config = es->decoder_specific_info;
    chunk_track.channel_count =
        track.audio->channel_count == 0 ? config->channel_config : track.audio->channel_count;
    chunk_track.sample_rate = *sampling_frequency(config->frequency_index);
    return cut;
}

std::size_t byte_count(const mp4::LocatedSample& located) {
    return located.extent.size;
}
std::size_t byte_count(const mp4::SampleExtent& extent) {
    return extent.size;
}

// Why a sample that was read or located cannot be cut; none when it can.
template <typename Found>
std::optional<std::string_view> sample_problem(const base::Result<std::optional<Found>>& found) {
    if (!found) {
        return "unreadable sample";
    }
    if (!*found) {
        return "missing sample";
    }
    // An access unit holds at least one byte; this also bounds the work by the size of the file.
    if (byte_count(**found) == 0) {
        return "unreadable sample";
    }
    return std::nullopt;
}

// Samples that share bytes could make chunks far larger than their file: all of them together may hold
// at most as many bytes as the file. Adds a sample's size to the total so far.
std::optional<std::string_view> overlap_problem(std::uint64_t& total, std::uint64_t size,
                                                std::uint64_t file_size) {
    total += size;
    if (total > file_size) {
        return "unreadable sample";
    }
    return std::nullopt;
}

// A sample of the chunk being gathered: where its bytes lie, and what its tables say but its start time,
// which follows from the durations of the samples before it.
struct PendingSample {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    std::int32_t composition_offset = 0;
    bool sync = true;
};

// The samples of one chunk, from the one that starts at `start_time` (track units).
struct PendingChunk {
    std::uint64_t start_time = 0;
    std::uint64_t bytes = 0;
    std::vector<PendingSample> samples;

    void add(const mp4::LocatedSample& located) {
        if (samples.empty()) {
            start_time = located.sample.start_time;
        }
        samples.push_back({located.extent.offset, located.extent.size, located.sample.duration,
                           located.sample.composition_offset, located.sample.sync});
        bytes += located.extent.size;
    }
    void clear() {
        samples.clear();
        bytes = 0;
    }
};

// Reads the sample bytes of each run of samples that lie back to back in the file with one read, straight
// into `media`, which has room for all of them.
base::Status read_sample_bytes(const std::vector<PendingSample>& samples, const mp4::ReadAt& read_at,
                               std::span<std::uint8_t> media) {
    std::size_t filled = 0;
    for (std::size_t first = 0; first < samples.size();) {
        const std::uint64_t start = samples[first].offset;
        std::uint64_t end = start + samples[first].size;
        std::size_t next = first + 1;
        while (next < samples.size() && samples[next].offset == end) {
            end += samples[next].size;
            ++next;
        }
        const auto length = static_cast<std::size_t>(end - start);
        TRY(read_at(start, media.subspan(filled, length)));
        filled += length;
        first = next;
    }
    return {};
}

// Writes the gathered samples as one chunk file, in one buffer of about the size it will have (the one the
// last chunk left, when it is still there), and hands it to the consumer.
base::Status write_chunk(const PendingChunk& pending, const CutTrack& cut, const mp4::ReadAt& read_at,
                         AudioChunk& chunk, const ChunkConsumer& consume) {
    const std::uint32_t timescale = cut.chunk_track.timescale;
    // The media data plus the headers and about 12 table bytes per sample.
    const std::size_t expected_size =
        4096 + static_cast<std::size_t>(pending.bytes) + std::size_t{12} * pending.samples.size();
    auto memory = std::make_unique<ChunkSink>(std::move(chunk.bytes), expected_size);
    ChunkSink& sink = *memory;
    auto writer = mp4::Mp4Writer::start(std::move(memory), encoder::m4a_file_type(), timescale);
    if (!writer) {
        return invalid("could not start chunk");
    }
    if (!writer->add_track(cut.chunk_track)) {
        return invalid("could not add chunk track");
    }
    TRY(read_sample_bytes(pending.samples, read_at, sink.extend(static_cast<std::size_t>(pending.bytes))));
    mp4::Sample sample;
    for (const PendingSample& stored : pending.samples) {
        sample.duration = stored.duration;
        sample.composition_offset = stored.composition_offset;
        sample.sync = stored.sync;
        if (!writer->add_stored_sample(1, sample, stored.size)) {
            return invalid("could not write chunk sample");
        }
        sample.start_time += stored.duration;
    }
    if (!writer->finish()) {
        return invalid("could not finish chunk");
    }
    chunk.bytes = sink.take_bytes();
    chunk.start_ms = to_ms(pending.start_time, timescale);
    chunk.duration_ms = to_ms(sample.start_time, timescale);
    TRY(consume(chunk));
    ++chunk.index;
    return {};
}

// Cuts the track of a file of `file_size` bytes whose sample bytes `read_at` reads, in one walk over its
// tables: the samples of each chunk are gathered until the next one begins, then written.
base::Status cut_chunks(const CutTrack& cut, std::uint64_t file_size, std::uint64_t chunk_ms,
                        std::span<const std::uint64_t> cut_points, const mp4::ReadAt& read_at,
                        const ChunkConsumer& consume) {
    std::vector<std::uint64_t> cuts(cut_points.begin(), cut_points.end());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const std::uint32_t timescale = cut.chunk_track.timescale;
    const std::uint64_t length = chunk_ms == 0 ? 1 : chunk_ms;

    AudioChunk chunk;
    std::uint64_t total = 0;
    PendingChunk pending;
    std::pair<std::size_t, std::uint64_t> key{0, 0};
    mp4::SampleReader samples(*cut.track, file_size);
    for (std::uint32_t number = 1; number <= cut.count; ++number) {
        auto found = samples.describe(number);
        if (const auto problem = sample_problem(found)) {
            return invalid(*problem);
        }
        if (const auto problem = overlap_problem(total, (*found)->extent.size, file_size)) {
            return invalid(*problem);
        }
        const std::uint64_t t = to_ms((*found)->sample.start_time, timescale);
        const auto segment =
            static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), t) - cuts.begin());
        const std::uint64_t base = segment == 0 ? 0 : cuts[segment - 1];
        const std::pair<std::size_t, std::uint64_t> here{segment, (t - base) / length};
        if (here != key) {
            if (!pending.samples.empty()) {
                TRY(write_chunk(pending, cut, read_at, chunk, consume));
            }
            pending.clear();
            key = here;
        }
        pending.add(**found);
    }
    if (!pending.samples.empty()) {
        TRY(write_chunk(pending, cut, read_at, chunk, consume));
    }
    return {};
}

// A consumer that keeps every chunk.
ChunkConsumer gather_into(std::vector<AudioChunk>& chunks) {
    return [&chunks](AudioChunk& chunk) -> base::Status {
        chunks.push_back(std::move(chunk));
        chunk.bytes = {};
        return {};
    };
}

}  // namespace

base::Status check_cuttable(const mp4::MovieBoxes& boxes) {
    const auto movie = mp4::read_movie_boxes(boxes);
    const auto cut = TRY(cut_track(movie));
    // The chunks' writer must take the track as the chunks would carry it.
    auto writer = mp4::Mp4Writer::start(std::make_unique<mp4::MemorySink>(4096), encoder::m4a_file_type(),
                                        cut.chunk_track.timescale);
    if (!writer) {
        return invalid("could not start chunk");
    }
    if (!writer->add_track(cut.chunk_track)) {
        return invalid("could not add chunk track");
    }
    mp4::SampleReader samples(*cut.track, boxes.file_size);
    std::uint64_t total = 0;
    for (std::uint32_t number = 1; number <= cut.count; ++number) {
        const auto extent = samples.locate(number);
        if (const auto problem = sample_problem(extent)) {
            return invalid(*problem);
        }
        if (const auto problem = overlap_problem(total, (*extent)->size, boxes.file_size)) {
            return invalid(*problem);
        }
    }
    return {};
}

base::Result<std::vector<AudioChunk>> chunk_m4a(std::span<const std::uint8_t> bytes, std::uint64_t chunk_ms,
                                                std::span<const std::uint64_t> cut_points) {
    const auto movie = mp4::read_movie(bytes);
    auto cut = TRY(cut_track(movie));
    // The reader checks every extent against the size of the bytes.
    std::vector<AudioChunk> chunks;
    TRY(cut_chunks(
        cut, bytes.size(), chunk_ms, cut_points,
        [bytes](std::uint64_t offset, std::span<std::uint8_t> into) -> base::Status {
            std::memcpy(into.data(), bytes.data() + offset, into.size());
            return {};
        },
        gather_into(chunks)));
    return chunks;
}

base::Status cut_m4a_file(const std::filesystem::path& path, std::uint64_t chunk_ms,
                          std::span<const std::uint64_t> cut_points, const ChunkConsumer& consume) {
    auto opened = storage::open_regular_file(path);
    if (!opened) {
        const auto& error = opened.error();
        if (const auto refusal = error.io_refusal();
            refusal == base::IoRefusal::Symlink || refusal == base::IoRefusal::NotRegular) {
            return invalid("unsupported file");
        }
        return base::fail(error);
    }
    const std::uint64_t file_size = opened->facts.size;
    if (file_size > storage::audio_cap) {
        return invalid("unsupported file");
    }
    // The file is read once: the boxes' headers and the movie box through one window, then the samples of
    // each chunk as it is written.
    FileWindow window(opened->fd.get(), file_size);
    auto boxes =
        read_top_boxes([&window](std::uint64_t offset,
                                 std::span<std::uint8_t> into) { return window.read_at(offset, into); },
                       file_size);
    if (!boxes) {
        return base::fail(boxes.error());
    }
    if (!boxes->movie) {
        return invalid("not a valid m4a file");
    }
    const auto movie = mp4::read_movie_boxes(boxes->movie_boxes(file_size));
    auto cut = TRY(cut_track(movie));
    // A chunk's run of samples is read straight into the chunk; only small scattered ones go through the
    // window, so that a file of many short runs still costs one read per window.
    const int fd = opened->fd.get();
    return cut_chunks(
        cut, file_size, chunk_ms, cut_points,
        [&window, fd](std::uint64_t offset, std::span<std::uint8_t> into) {
            return into.size() >= direct_read_size ? storage::read_exact_at(fd, offset, into)
                                                   : window.read_at(offset, into);
        },
        consume);
}

base::Result<std::vector<AudioChunk>> read_m4a(const std::filesystem::path& path, std::uint64_t chunk_ms,
                                               std::span<const std::uint64_t> cut_points) {
    std::vector<AudioChunk> chunks;
    TRY(cut_m4a_file(path, chunk_ms, cut_points, gather_into(chunks)));
    return chunks;
}

}  // namespace quorvale::audio
