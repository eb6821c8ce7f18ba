#include "audio/chunk.hpp"

#include <algorithm>

#include "audio/aac_track.hpp"
#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/reader.hpp"
#include "audio/mp4/writer.hpp"
#include "storage/file_access.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

std::unexpected<AppError> invalid(std::string_view text) {
    return base::fail(AppError::Kind::AudioInvalid, std::string(text));
}

std::uint64_t to_ms(std::uint64_t units, std::uint32_t timescale) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(units) * 1000 / timescale);
}

// Writes the pending samples as one chunk file and appends it to the result.
base::Status close_chunk(std::vector<mp4::Sample>& pending, const mp4::AacTrackConfig& config,
                        std::uint32_t timescale, std::vector<AudioChunk>& result) {
    if (pending.empty()) {
        return {};
    }
    const std::uint64_t first = pending.front().start_time;
    const std::uint64_t end = pending.back().start_time + pending.back().duration;
    // The media data plus the headers and about 12 table bytes per sample.
    std::size_t expected_size = 4096;
    for (const mp4::Sample& sample : pending) {
        expected_size += sample.bytes.size() + 12;
    }
    auto writer = mp4::Mp4Writer::start(std::make_unique<mp4::MemorySink>(expected_size),
                                        encoder::m4a_file_type(), timescale);
    if (!writer) {
        return invalid("could not start chunk");
    }
    if (!writer->add_track(config)) {
        return invalid("could not add chunk track");
    }
    for (mp4::Sample sample : pending) {
        sample.start_time -= first;
        if (!writer->write_sample(1, sample)) {
            return invalid("could not write chunk sample");
        }
    }
    if (!writer->finish()) {
        return invalid("could not finish chunk");
    }
    AudioChunk chunk;
    chunk.bytes = static_cast<mp4::MemorySink&>(writer->sink()).take_bytes();
    chunk.index = result.size();
    chunk.start_ms = to_ms(first, timescale);
    chunk.duration_ms = to_ms(end - first, timescale);
    result.push_back(std::move(chunk));
    pending.clear();
    return {};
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

std::size_t byte_count(const mp4::Sample& sample) {
    return sample.bytes.size();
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

}  // namespace

base::Status check_cuttable(const mp4::MovieBoxes& boxes) {
    const auto movie = mp4::read_movie_boxes(boxes);
    auto cut = cut_track(movie);
    if (!cut) {
        return std::unexpected(cut.error());
    }
    // The chunks' writer must take the track as the chunks would carry it.
    auto writer = mp4::Mp4Writer::start(std::make_unique<mp4::MemorySink>(4096), encoder::m4a_file_type(),
                                        cut->chunk_track.timescale);
    if (!writer) {
        return invalid("could not start chunk");
    }
    if (!writer->add_track(cut->chunk_track)) {
        return invalid("could not add chunk track");
    }
    mp4::SampleReader samples(*cut->track, boxes.file_size);
    for (std::uint32_t number = 1; number <= cut->count; ++number) {
        if (const auto problem = sample_problem(samples.locate(number))) {
            return invalid(*problem);
        }
    }
    return {};
}

base::Result<std::vector<AudioChunk>> chunk_m4a(std::span<const std::uint8_t> bytes, std::uint64_t chunk_ms,
                                               std::span<const std::uint64_t> cut_points) {
    std::vector<std::uint64_t> cuts(cut_points.begin(), cut_points.end());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const auto movie = mp4::read_movie(bytes);
    auto cut = cut_track(movie);
    if (!cut) {
        return std::unexpected(cut.error());
    }
    const std::uint32_t timescale = cut->chunk_track.timescale;
    const std::uint64_t length = chunk_ms == 0 ? 1 : chunk_ms;
    const mp4::AacTrackConfig& chunk_track = cut->chunk_track;

    std::vector<AudioChunk> result;
    std::vector<mp4::Sample> pending;
    std::pair<std::size_t, std::uint64_t> key{0, 0};
    mp4::SampleReader samples(*cut->track, bytes);
    for (std::uint32_t number = 1; number <= cut->count; ++number) {
        auto sample = samples.read(number);
        if (const auto problem = sample_problem(sample)) {
            return invalid(*problem);
        }
        const std::uint64_t t = to_ms((*sample)->start_time, timescale);
        const auto segment =
            static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), t) - cuts.begin());
        const std::uint64_t base = segment == 0 ? 0 : cuts[segment - 1];
        const std::pair<std::size_t, std::uint64_t> here{segment, (t - base) / length};
        if (here != key) {
            if (auto closed = close_chunk(pending, chunk_track, timescale, result); !closed) {
                return std::unexpected(closed.error());
            }
            key = here;
        }
        pending.push_back(**sample);
    }
    if (auto closed = close_chunk(pending, chunk_track, timescale, result); !closed) {
        return std::unexpected(closed.error());
    }
    return result;
}

base::Result<std::vector<AudioChunk>> read_m4a(const std::filesystem::path& path, std::uint64_t chunk_ms,
                                              std::span<const std::uint64_t> cut_points) {
    auto content = storage::read_file_capped(path, storage::audio_cap);
    if (!content) {
        const auto& error = content.error();
        if (const auto refusal = error.io_refusal();
            refusal == base::IoRefusal::Symlink || refusal == base::IoRefusal::TooLarge ||
            refusal == base::IoRefusal::NotRegular) {
            return invalid("unsupported file");
        }
        return std::unexpected(error);
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(content->data());
    return chunk_m4a(std::span(data, content->size()), chunk_ms, cut_points);
}

}  // namespace quorvale::audio
