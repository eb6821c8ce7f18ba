#include "audio/chunk.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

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

// Hands each run of samples that lie back to back in the file to `put` as (offset, length), in order.
template <typename Put>
base::Status for_each_run(const std::vector<PendingSample>& samples, Put&& put) {
    for (std::size_t first = 0; first < samples.size();) {
        const std::uint64_t start = samples[first].offset;
        std::uint64_t end = start + samples[first].size;
        std::size_t next = first + 1;
        while (next < samples.size() && samples[next].offset == end) {
            end += samples[next].size;
            ++next;
        }
        TRY(put(start, static_cast<std::size_t>(end - start)));
        first = next;
    }
    return {};
}

// Reads the sample bytes of each run with one read, straight into `media`, which has room for all of them.
base::Status read_sample_bytes(const std::vector<PendingSample>& samples, const mp4::ReadAt& read_at,
                               std::span<std::uint8_t> media) {
    std::size_t filled = 0;
    return for_each_run(samples, [&](std::uint64_t start, std::size_t length) -> base::Status {
        TRY(read_at(start, media.subspan(filled, length)));
        filled += length;
        return {};
    });
}

// Starts a chunk file in `sink`: its file type, its track and the header of its media data.
base::Result<mp4::Mp4Writer> start_chunk(std::unique_ptr<mp4::ByteSink> sink, const CutTrack& cut) {
    auto writer = mp4::Mp4Writer::start(std::move(sink), encoder::m4a_file_type(), cut.chunk_track.timescale);
    if (!writer) {
        return invalid("could not start chunk");
    }
    if (!writer->add_track(cut.chunk_track)) {
        return invalid("could not add chunk track");
    }
    return std::move(*writer);
}

// Ends a chunk file whose samples' bytes are in its sink: their tables and the movie box.
base::Status finish_chunk(mp4::Mp4Writer& writer, const PendingChunk& pending) {
    mp4::Sample sample;
    for (const PendingSample& stored : pending.samples) {
        sample.duration = stored.duration;
        sample.composition_offset = stored.composition_offset;
        sample.sync = stored.sync;
        if (!writer.add_stored_sample(1, sample, stored.size)) {
            return invalid("could not write chunk sample");
        }
        sample.start_time += stored.duration;
    }
    if (!writer.finish()) {
        return invalid("could not finish chunk");
    }
    return {};
}

// Writes the gathered samples as one chunk file into `chunk`, in one buffer of about the size it will have
// (the one the chunk held, when it is still there).
base::Status write_chunk(const PendingChunk& pending, const CutTrack& cut, const mp4::ReadAt& read_at,
                         AudioChunk& chunk) {
    // The media data plus the headers and about 12 table bytes per sample.
    const std::size_t expected_size =
        4096 + static_cast<std::size_t>(pending.bytes) + std::size_t{12} * pending.samples.size();
    auto memory = std::make_unique<ChunkSink>(std::move(chunk.bytes), expected_size);
    ChunkSink& sink = *memory;
    auto writer = TRY(start_chunk(std::move(memory), cut));
    TRY(read_sample_bytes(pending.samples, read_at, sink.extend(static_cast<std::size_t>(pending.bytes))));
    TRY(finish_chunk(writer, pending));
    chunk.bytes = sink.take_bytes();
    return {};
}

// The chunks of a track: each one's index and times, and the run of samples it holds.
struct ChunkPlan {
    struct Samples {
        std::uint32_t first = 1;
        std::uint32_t count = 0;
    };
    std::vector<AudioChunk> listing;
    std::vector<Samples> samples;
};

// Called once each chunk of a plan is complete, in order, with its samples: a cut that takes the chunks in
// order writes each one then, in the same walk over the tables.
using PlannedChunk = std::function<base::Status(const ChunkPlan& plan, const PendingChunk& samples)>;

// Plans the chunks of the track of a file of `file_size` bytes in one walk over its tables, checking every
// sample as cutting needs: a chunk runs until the next one begins. With `planned`, gathers each chunk's
// samples and hands them over as the chunk is complete.
base::Result<ChunkPlan> plan_chunks(const CutTrack& cut, std::uint64_t file_size, std::uint64_t chunk_ms,
                                    std::span<const std::uint64_t> cut_points,
                                    const PlannedChunk& planned = {}) {
    std::vector<std::uint64_t> cuts(cut_points.begin(), cut_points.end());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const std::uint32_t timescale = cut.chunk_track.timescale;
    const std::uint64_t length = chunk_ms == 0 ? 1 : chunk_ms;

    ChunkPlan plan;
    std::uint64_t total = 0;
    std::uint64_t duration = 0;  // of the chunk being planned, in track units
    PendingChunk pending;
    const auto close = [&]() -> base::Status {
        plan.listing.back().duration_ms = to_ms(duration, timescale);
        if (planned) {
            TRY(planned(plan, pending));
            pending.clear();
        }
        return {};
    };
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
        if (plan.listing.empty() || here != key) {
            if (!plan.listing.empty()) {
                TRY(close());
            }
            AudioChunk next;
            next.index = plan.listing.size();
            next.start_ms = to_ms((*found)->sample.start_time, timescale);
            plan.listing.push_back(std::move(next));
            plan.samples.push_back({number, 0});
            duration = 0;
            key = here;
        }
        ++plan.samples.back().count;
        duration += (*found)->sample.duration;
        if (planned) {
            pending.add(**found);
        }
    }
    if (!plan.listing.empty()) {
        TRY(close());
    }
    return plan;
}

// Writes the chunk `planned` lists from its gathered samples into `chunk`.
base::Status write_planned(const AudioChunk& planned, const PendingChunk& pending, const CutTrack& cut,
                           const mp4::ReadAt& read_at, AudioChunk& chunk) {
    TRY(write_chunk(pending, cut, read_at, chunk));
    chunk.index = planned.index;
    chunk.start_ms = planned.start_ms;
    chunk.duration_ms = planned.duration_ms;
    return {};
}

// Gathers the samples of chunk `position` of the plan into `pending`, as `samples` describes them.
// `pending` is room that is reused from one chunk to the next.
base::Status gather_planned(const ChunkPlan& plan, std::size_t position, mp4::SampleReader& samples,
                            PendingChunk& pending) {
    const ChunkPlan::Samples run = plan.samples.at(position);
    pending.clear();
    for (std::uint32_t number = run.first; number - run.first < run.count; ++number) {
        auto found = samples.describe(number);
        if (const auto problem = sample_problem(found)) {
            return invalid(*problem);
        }
        pending.add(**found);
    }
    return {};
}

// Cuts chunk `position` of the plan into `chunk`: its samples as `samples` describes them, their bytes as
// `read_at` reads them.
base::Status cut_planned(const ChunkPlan& plan, std::size_t position, const CutTrack& cut,
                         mp4::SampleReader& samples, const mp4::ReadAt& read_at, PendingChunk& pending,
                         AudioChunk& chunk) {
    TRY(gather_planned(plan, position, samples, pending));
    return write_planned(plan.listing[position], pending, cut, read_at, chunk);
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
    const ChunkPlan plan = TRY(plan_chunks(cut, bytes.size(), chunk_ms, cut_points));
    mp4::SampleReader samples(*cut.track, bytes.size());
    const mp4::ReadAt read_at = [bytes](std::uint64_t offset, std::span<std::uint8_t> into) -> base::Status {
        std::memcpy(into.data(), bytes.data() + offset, into.size());
        return {};
    };
    PendingChunk pending;
    std::vector<AudioChunk> chunks;
    chunks.reserve(plan.listing.size());
    for (std::size_t position = 0; position < plan.listing.size(); ++position) {
        AudioChunk chunk;
        TRY(cut_planned(plan, position, cut, samples, read_at, pending, chunk));
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

namespace {

// An open file whose track can be cut: the file, the boxes the movie refers to, and the track. It stays where
// it was made, for the track refers to the movie and the movie to the boxes.
struct CutFile {
    explicit CutFile(storage::OpenedFile file)
        : opened(std::move(file)), window(opened.fd.get(), opened.facts.size) {}

    std::uint64_t size() const { return opened.facts.size; }
    // A chunk's run of samples is read straight into the chunk; only small scattered ones go through the
    // window, so that a file of many short runs still costs one read per window.
    base::Status read_at(std::uint64_t offset, std::span<std::uint8_t> into) {
        return into.size() >= direct_read_size ? storage::read_exact_at(opened.fd.get(), offset, into)
                                               : window.read_at(offset, into);
    }
    mp4::ReadAt reader() {
        return [this](std::uint64_t offset, std::span<std::uint8_t> into) { return read_at(offset, into); };
    }

    // Writes the gathered samples as a chunk file at `target`, the same bytes as write_chunk makes: the
    // boxes through the sink's buffer, a long run of samples copied from this file in the kernel, and short
    // scattered ones through the window. A chunk file that could not be written whole is removed.
    base::Status write_chunk_file(const PendingChunk& pending, const std::filesystem::path& target) {
        auto created = ChunkFileSink::create(target);
        if (!created) {
            return base::fail(created.error());
        }
        ChunkFileSink& sink = **created;
        // The writer owns the sink, and outlives every use of it here.
        const auto written = [&]() -> base::Status {
            auto writer = TRY(start_chunk(std::move(*created), cut));
            TRY(for_each_run(pending.samples, [&](std::uint64_t start, std::size_t length) -> base::Status {
                if (length >= direct_read_size) {
                    return sink.copy_from(opened.fd.get(), start, length);
                }
                return sink.write(TRY(window.bytes_at(start, length)));
            }));
            TRY(finish_chunk(writer, pending));
            return sink.close();
        }();
        if (!written) {
            std::error_code ignored;
            std::filesystem::remove(target, ignored);
        }
        return written;
    }

    storage::OpenedFile opened;
    FileWindow window;
    TopBoxes boxes;
    base::Result<mp4::Movie> movie;
    CutTrack cut;
};

base::Result<std::unique_ptr<CutFile>> open_cut_file(const std::filesystem::path& path) {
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
    auto file = std::make_unique<CutFile>(std::move(*opened));
    // The file is read once: the boxes' headers and the movie box through one window, then the samples of
    // each chunk as it is cut.
    FileWindow& window = file->window;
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
    file->boxes = std::move(*boxes);
    file->movie = mp4::read_movie_boxes(file->boxes.movie_boxes(file_size));
    file->cut = TRY(cut_track(file->movie));
    return file;
}

}  // namespace

struct M4aChunks::File {
    std::unique_ptr<CutFile> file;
    ChunkPlan plan;
    std::optional<mp4::SampleReader> samples;
    PendingChunk pending;
};

M4aChunks::M4aChunks(std::unique_ptr<File> file) : file_(std::move(file)) {}
M4aChunks::M4aChunks(M4aChunks&&) noexcept = default;
M4aChunks& M4aChunks::operator=(M4aChunks&&) noexcept = default;
M4aChunks::~M4aChunks() = default;

base::Result<M4aChunks> M4aChunks::open(const std::filesystem::path& path, std::uint64_t chunk_ms,
                                        std::span<const std::uint64_t> cut_points) {
    auto state = std::make_unique<File>();
    state->file = TRY(open_cut_file(path));
    const CutFile& file = *state->file;
    state->plan = TRY(plan_chunks(file.cut, file.size(), chunk_ms, cut_points));
    state->samples.emplace(*file.cut.track, file.size());
    return M4aChunks(std::move(state));
}

const std::vector<AudioChunk>& M4aChunks::listing() const {
    return file_->plan.listing;
}

base::Status M4aChunks::cut(std::size_t position, AudioChunk& chunk) {
    File& state = *file_;
    return cut_planned(state.plan, position, state.file->cut, *state.samples, state.file->reader(),
                       state.pending, chunk);
}

base::Status M4aChunks::cut_to_file(std::size_t position, const std::filesystem::path& target) {
    File& state = *file_;
    TRY(gather_planned(state.plan, position, *state.samples, state.pending));
    return state.file->write_chunk_file(state.pending, target);
}

base::Status cut_m4a_file(const std::filesystem::path& path, std::uint64_t chunk_ms,
                          std::span<const std::uint64_t> cut_points, const ChunkConsumer& consume) {
    auto file = TRY(open_cut_file(path));
    const mp4::ReadAt read_at = file->reader();
    // In order, each chunk is written as the walk over the tables completes it.
    AudioChunk chunk;
    auto planned =
        plan_chunks(file->cut, file->size(), chunk_ms, cut_points,
                    [&](const ChunkPlan& plan, const PendingChunk& samples) -> base::Status {
                        TRY(write_planned(plan.listing.back(), samples, file->cut, read_at, chunk));
                        return consume(chunk);
                    });
    if (!planned) {
        return base::fail(planned.error());
    }
    return {};
}

base::Result<std::vector<AudioChunk>> read_m4a(const std::filesystem::path& path, std::uint64_t chunk_ms,
                                               std::span<const std::uint64_t> cut_points) {
    std::vector<AudioChunk> chunks;
    TRY(cut_m4a_file(path, chunk_ms, cut_points, gather_into(chunks)));
    return chunks;
}

}  // namespace quorvale::audio
