#include "audio/mp4/writer.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "audio/mp4/box_builder.hpp"

namespace quorvale::audio::mp4 {
namespace {

using base::AppError;

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
constexpr std::array<std::uint32_t, 9> unity_matrix{0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

std::unexpected<AppError> writer_error(std::string text) {
    return base::fail(AppError::Kind::Encoder, std::move(text));
}

std::uint16_t packed_language(const std::string& language) {
    auto valid = language.size() == 3 &&
                 std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const std::string code = valid ? language : "und";
    std::uint16_t packed = 0;
    for (char c : code) {
        packed = static_cast<std::uint16_t>((packed << 5) | static_cast<std::uint16_t>(c - 0x60));
    }
    return packed;
}

// A descriptor length in as few 7-bit groups as it needs.
void descriptor_header(BoxBuilder& out, std::uint8_t tag, std::size_t length) {
    out.u8(tag);
    std::array<std::uint8_t, 4> groups{};
    int count = 0;
    do {
        groups[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(length & 0x7F);
        length >>= 7;
    } while (length != 0 && count < 4);
    for (int i = count - 1; i >= 0; --i) {
        out.u8(static_cast<std::uint8_t>(groups[static_cast<std::size_t>(i)] | (i > 0 ? 0x80 : 0)));
    }
}

std::uint64_t rescale(std::uint64_t value, std::uint32_t from, std::uint32_t to) {
    if (from == 0 || from == to) {
        return value;
    }
    const auto scaled = static_cast<unsigned __int128>(value) * to / from;
    return scaled > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                              : static_cast<std::uint64_t>(scaled);
}

// The creation and modification times (both zero), the timescale and the duration of a movie or media
// header, in the field widths of its version.
void header_times(BoxBuilder& out, std::uint8_t version, std::uint32_t timescale, std::uint64_t duration) {
    if (version == 1) {
        out.u64(0);
        out.u64(0);
        out.u32(timescale);
        out.u64(duration);
    } else {
        out.u32(0);
        out.u32(0);
        out.u32(timescale);
        out.u32(static_cast<std::uint32_t>(duration));
    }
}

void matrix(BoxBuilder& out) {
    for (std::uint32_t value : unity_matrix) {
        out.u32(value);
    }
}

}  // namespace

struct Mp4Writer::Track {
    AacTrackConfig config;
    std::uint64_t duration = 0;  // track units; also the start time the next sample must have
    std::uint64_t chunk_duration = 0;
    std::uint32_t max_sample_size = 0;
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint64_t> chunk_offsets;
    std::vector<std::uint32_t> chunk_sample_counts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> durations;   // runs of (count, duration)
    std::vector<std::pair<std::uint32_t, std::int32_t>> composition;  // runs of (count, offset)
    std::vector<std::uint32_t> sync_samples;                          // 1-based numbers
    bool all_sync = true;
    bool any_composition_offset = false;
    bool negative_composition_offset = false;
};

Mp4Writer::Mp4Writer(std::unique_ptr<ByteSink> sink, std::uint32_t movie_timescale, std::uint64_t mdat_start)
    : sink_(std::move(sink)), movie_timescale_(movie_timescale), mdat_start_(mdat_start) {}
Mp4Writer::Mp4Writer(Mp4Writer&&) noexcept = default;
Mp4Writer& Mp4Writer::operator=(Mp4Writer&&) noexcept = default;
Mp4Writer::~Mp4Writer() = default;

base::Result<Mp4Writer> Mp4Writer::start(std::unique_ptr<ByteSink> sink, const FileType& file_type,
                                        std::uint32_t movie_timescale) {
    if (!sink) {
        return writer_error("no sink");
    }
    BoxBuilder head;
    const auto ftyp = head.open(fourcc("ftyp"));
    head.code(file_type.major_brand);
    head.u32(file_type.minor_version);
    for (const auto& brand : file_type.compatible_brands) {
        head.code(brand);
    }
    head.close(ftyp);
    const std::uint64_t mdat_start = sink->position() + head.size();
    // The "mdat" size is a placeholder until finish(); the "wide" box behind it leaves room for a 64-bit one.
    head.u32(8);
    head.code(fourcc("mdat"));
    head.u32(8);
    head.code(fourcc("wide"));
    if (auto written = sink->write(head.bytes()); !written) {
        return std::unexpected(written.error());
    }
    return Mp4Writer(std::move(sink), movie_timescale == 0 ? 1 : movie_timescale, mdat_start);
}

base::Status Mp4Writer::broken() const {
    if (failed_) {
        return writer_error("the writer failed before");
    }
    if (finished_) {
        return writer_error("the file is finished");
    }
    return {};
}

base::Result<std::uint32_t> Mp4Writer::add_track(const AacTrackConfig& config) {
    if (auto state = broken(); !state) {
        return std::unexpected(state.error());
    }
    if (track_) {
        return writer_error("the file has a track already");
    }
    if (config.timescale == 0 || config.audio_specific_config.empty() ||
        config.audio_specific_config.size() > 127) {
        return writer_error("invalid track configuration");
    }
    track_ = std::make_unique<Track>();
    track_->config = config;
    return 1U;
}

base::Status Mp4Writer::write_sample(std::uint32_t track_id, const Sample& sample) {
    if (auto state = broken(); !state) {
        return state;
    }
    if (!track_ || track_id != 1) {
        return writer_error("no such track");
    }
    Track& track = *track_;
    if (sample.start_time != track.duration) {
        return writer_error("sample does not start where the previous one ended");
    }
    if (sample.bytes.size() > u32_max || track.sizes.size() >= u32_max ||
        track.duration > std::numeric_limits<std::uint64_t>::max() - sample.duration) {
        return writer_error("sample too large");
    }
    const std::uint64_t offset = sink_->position();
    if (auto written = sink_->write(sample.bytes); !written) {
        // A write that left nothing behind keeps the file consistent; a partial one does not.
        failed_ = sink_->position() != offset;
        return written;
    }
    const auto number = static_cast<std::uint32_t>(track.sizes.size() + 1);
    const auto size = static_cast<std::uint32_t>(sample.bytes.size());
    track.sizes.push_back(size);
    track.max_sample_size = std::max(track.max_sample_size, size);

    // A chunk closes once it holds a second of audio.
    if (track.chunk_offsets.empty() || track.chunk_duration >= track.config.timescale) {
        track.chunk_offsets.push_back(offset);
        track.chunk_sample_counts.push_back(0);
        track.chunk_duration = 0;
    }
    ++track.chunk_sample_counts.back();
    track.chunk_duration += sample.duration;

    if (!track.durations.empty() && track.durations.back().second == sample.duration) {
        ++track.durations.back().first;
    } else {
        track.durations.emplace_back(1, sample.duration);
    }
    if (!track.composition.empty() && track.composition.back().second == sample.composition_offset) {
        ++track.composition.back().first;
    } else {
        track.composition.emplace_back(1, sample.composition_offset);
    }
    track.any_composition_offset = track.any_composition_offset || sample.composition_offset != 0;
    track.negative_composition_offset = track.negative_composition_offset || sample.composition_offset < 0;
    if (sample.sync) {
        track.sync_samples.push_back(number);
    } else {
        track.all_sync = false;
    }
    track.duration += sample.duration;
    return {};
}

std::uint64_t Mp4Writer::movie_duration() const {
    return track_ ? rescale(track_->duration, track_->config.timescale, movie_timescale_) : 0;
}

std::uint32_t Mp4Writer::sample_count() const {
    return track_ ? static_cast<std::uint32_t>(track_->sizes.size()) : 0;
}

std::vector<std::uint8_t> Mp4Writer::movie_box() const {
    BoxBuilder out;
    const std::uint64_t duration = movie_duration();
    const std::uint8_t movie_version = duration > u32_max ? 1 : 0;

    const auto moov = out.open(fourcc("moov"));
    const auto mvhd = out.open_full(fourcc("mvhd"), movie_version, 0);
    header_times(out, movie_version, movie_timescale_, duration);
    out.u32(0x00010000);  // rate 1.0
    out.u16(0x0100);      // volume 1.0
    out.zeros(10);
    matrix(out);
    out.zeros(24);
    out.u32(track_ ? 2 : 1);  // next track id
    out.close(mvhd);

    if (track_) {
        const Track& track = *track_;
        const AacTrackConfig& config = track.config;
        const auto trak = out.open(fourcc("trak"));
        const auto tkhd = out.open_full(fourcc("tkhd"), movie_version, 0x000003);  // enabled, in movie
        if (movie_version == 1) {
            out.u64(0);
            out.u64(0);
            out.u32(1);
            out.u32(0);
            out.u64(duration);
        } else {
            out.u32(0);
            out.u32(0);
            out.u32(1);
            out.u32(0);
            out.u32(static_cast<std::uint32_t>(duration));
        }
        out.zeros(8);
        out.u16(0);       // layer
        out.u16(1);       // alternate group
        out.u16(0x0100);  // volume 1.0
        out.u16(0);
        matrix(out);
        out.u32(0);  // width
        out.u32(0);  // height
        out.close(tkhd);

        const auto mdia = out.open(fourcc("mdia"));
        const std::uint8_t media_version = track.duration > u32_max ? 1 : 0;
        const auto mdhd = out.open_full(fourcc("mdhd"), media_version, 0);
        header_times(out, media_version, config.timescale, track.duration);
        out.u16(packed_language(config.language));
        out.u16(0);
        out.close(mdhd);

        const auto hdlr = out.open_full(fourcc("hdlr"), 0, 0);
        out.u32(0);
        out.code(fourcc("soun"));
        out.zeros(12);
        static constexpr std::string_view handler_name = "SoundHandler";
        out.raw(std::span(reinterpret_cast<const std::uint8_t*>(handler_name.data()), handler_name.size()));
        out.u8(0);
        out.close(hdlr);

        const auto minf = out.open(fourcc("minf"));
        const auto smhd = out.open_full(fourcc("smhd"), 0, 0);
        out.u16(0);
        out.u16(0);
        out.close(smhd);
        const auto dinf = out.open(fourcc("dinf"));
        const auto dref = out.open_full(fourcc("dref"), 0, 0);
        out.u32(1);
        const auto url = out.open_full(fourcc("url "), 0, 1);  // media in this file
        out.close(url);
        out.close(dref);
        out.close(dinf);

        const auto stbl = out.open(fourcc("stbl"));
        const auto stsd = out.open_full(fourcc("stsd"), 0, 0);
        out.u32(1);
        const auto mp4a = out.open(fourcc("mp4a"));
        out.zeros(6);
        out.u16(1);  // data reference index
        out.zeros(8);
        out.u16(config.channel_count);
        out.u16(16);  // sample size
        out.u16(0);
        out.u16(0);
        // A 16.16 field: rates above 65535 Hz do not fit and are left to the decoder configuration.
        out.u32(config.sample_rate <= 0xFFFF ? config.sample_rate << 16 : 0);
        const auto esds = out.open_full(fourcc("esds"), 0, 0);
        const std::size_t specific_length = config.audio_specific_config.size();
        const std::size_t decoder_length = 13 + 2 + specific_length;
        const std::size_t es_length = 3 + 2 + decoder_length + 3;
        descriptor_header(out, 0x03, es_length);
        out.u16(1);  // ES id
        out.u8(0);
        descriptor_header(out, 0x04, decoder_length);
        out.u8(0x40);             // MPEG-4 audio
        out.u8((0x05 << 2) | 1);  // audio stream
        out.u24(std::min<std::uint32_t>(track.max_sample_size, 0xFFFFFF));
        out.u32(config.bit_rate);
        out.u32(config.bit_rate);
        descriptor_header(out, 0x05, specific_length);
        out.raw(config.audio_specific_config);
        descriptor_header(out, 0x06, 1);
        out.u8(0x02);
        out.close(esds);
        out.close(mp4a);
        out.close(stsd);

        const auto stts = out.open_full(fourcc("stts"), 0, 0);
        out.u32(static_cast<std::uint32_t>(track.durations.size()));
        for (const auto& [count, delta] : track.durations) {
            out.u32(count);
            out.u32(delta);
        }
        out.close(stts);

        if (track.any_composition_offset) {
            const auto ctts = out.open_full(fourcc("ctts"), track.negative_composition_offset ? 1 : 0, 0);
            out.u32(static_cast<std::uint32_t>(track.composition.size()));
            for (const auto& [count, offset] : track.composition) {
                out.u32(count);
                out.u32(static_cast<std::uint32_t>(offset));
            }
            out.close(ctts);
        }

        // Runs of chunks that hold the same number of samples: (first chunk, samples per chunk).
        std::vector<std::pair<std::uint32_t, std::uint32_t>> chunk_runs;
        for (std::size_t chunk = 0; chunk < track.chunk_sample_counts.size(); ++chunk) {
            if (chunk_runs.empty() || track.chunk_sample_counts[chunk] != chunk_runs.back().second) {
                chunk_runs.emplace_back(static_cast<std::uint32_t>(chunk + 1),
                                        track.chunk_sample_counts[chunk]);
            }
        }
        const auto stsc = out.open_full(fourcc("stsc"), 0, 0);
        out.u32(static_cast<std::uint32_t>(chunk_runs.size()));
        for (const auto& [first_chunk, samples] : chunk_runs) {
            out.u32(first_chunk);
            out.u32(samples);
            out.u32(1);  // sample description
        }
        out.close(stsc);

        const auto stsz = out.open_full(fourcc("stsz"), 0, 0);
        const bool uniform = !track.sizes.empty() &&
                             std::all_of(track.sizes.begin(), track.sizes.end(),
                                         [&](std::uint32_t size) { return size == track.sizes.front(); });
        out.u32(uniform ? track.sizes.front() : 0);
        out.u32(static_cast<std::uint32_t>(track.sizes.size()));
        if (!uniform) {
            for (std::uint32_t size : track.sizes) {
                out.u32(size);
            }
        }
        out.close(stsz);

        const bool wide_offsets = !track.chunk_offsets.empty() && track.chunk_offsets.back() > u32_max;
        const auto stco = out.open_full(fourcc(wide_offsets ? "co64" : "stco"), 0, 0);
        out.u32(static_cast<std::uint32_t>(track.chunk_offsets.size()));
        for (std::uint64_t offset : track.chunk_offsets) {
            if (wide_offsets) {
                out.u64(offset);
            } else {
                out.u32(static_cast<std::uint32_t>(offset));
            }
        }
        out.close(stco);

        if (!track.all_sync) {
            const auto stss = out.open_full(fourcc("stss"), 0, 0);
            out.u32(static_cast<std::uint32_t>(track.sync_samples.size()));
            for (std::uint32_t number : track.sync_samples) {
                out.u32(number);
            }
            out.close(stss);
        }

        out.close(stbl);
        out.close(minf);
        out.close(mdia);
        out.close(trak);
    }
    if (!out.close(moov)) {
        return {};
    }
    return out.bytes();
}

base::Status Mp4Writer::finish() {
    if (auto state = broken(); !state) {
        return state;
    }
    finished_ = true;
    const auto fail_with = [this](base::Status status) {
        failed_ = true;
        return status;
    };
    const std::uint64_t mdat_size = sink_->position() - mdat_start_;
    BoxBuilder header;
    if (mdat_size > u32_max) {
        header.u32(1);
        header.code(fourcc("mdat"));
        header.u64(mdat_size);
    } else {
        header.u32(static_cast<std::uint32_t>(mdat_size));
    }
    if (auto patched = sink_->write_at(mdat_start_, header.bytes()); !patched) {
        return fail_with(patched);
    }
    const auto moov = movie_box();
    if (moov.empty()) {
        return fail_with(writer_error("movie box too large"));
    }
    if (auto written = sink_->write(moov); !written) {
        return fail_with(written);
    }
    if (auto flushed = sink_->flush(); !flushed) {
        return fail_with(flushed);
    }
    return {};
}

}  // namespace quorvale::audio::mp4
