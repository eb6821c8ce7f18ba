/*
 * Builds the movie box of an audio file from tables that grow sample by sample. TrackTables::add()
 * folds each sample into run-length lists, chunks and a sync list, and movie_box() later writes
 * these out as nested boxes. Each writer opens a box, appends its fields in file order and closes
 * it by the start it got from opening, inner boxes before outer ones. The first failing status
 * ends the build. The chunk lists can be dropped down to the open chunk and recomputed later from
 * sizes and durations.
 */
#include "audio/mp4/movie_box.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "audio/mp4/box_builder.hpp"
#include "base/failure.hpp"

namespace quorvale::audio::mp4 {
namespace {

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
// The ones on the diagonal are fixed-point numbers: 0x00010000 is 1.0 with 16 fraction bits,
// 0x40000000 is 1.0 with 30.
constexpr std::array<std::uint32_t, 9> unity_matrix{0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

using TrackPart = base::Status (*)(BoxBuilder&, const TrackTables&);

base::Status close_box(BoxBuilder& out, std::size_t start) {
    if (!out.close(start)) {
        return base::fail(base::AppError::Kind::Encoder, "movie box too large");
    }
    return {};
}

// Writes the parts in order into the box begun at `start`, then closes it.
base::Status parts_then_close(BoxBuilder& out, std::size_t start, std::initializer_list<TrackPart> parts,
                              const TrackTables& track) {
    for (const TrackPart part : parts) {
        TRY(part(out, track));
    }
    return close_box(out, start);
}

// Packs three letters into five bits each, with a as 1 and z as 26. "und" gives 21, 14 and 4,
// which is (21 << 10) | (14 << 5) | 4 = 0x55C4. A language that is not three lowercase letters is
// written as "und".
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
    // The low group comes out first, so the groups are stored and then written in reverse, with
    // the high bit on all but the last: 200 becomes 81 48. The body runs at least once, so a
    // length of 0 still writes one byte. Four groups hold 28 bits.
    do {
        groups[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(length & 0x7F);
        length >>= 7;
    } while (length != 0 && count < 4);
    for (int i = count - 1; i >= 0; --i) {
        out.u8(static_cast<std::uint8_t>(groups[static_cast<std::size_t>(i)] | (i > 0 ? 0x80 : 0)));
    }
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

std::uint8_t version_for(std::uint64_t duration) {
    // A duration of exactly 4294967295 still fits the 32-bit layout; one more switches to version
    // 1.
    return duration > u32_max ? 1 : 0;
}

base::Status movie_header(BoxBuilder& out, const MovieDescription& movie) {
    const std::uint8_t version = version_for(movie.duration);
    const auto mvhd = out.open_full(fourcc("mvhd"), version, 0);
    header_times(out, version, movie.timescale, movie.duration);
    out.u32(0x00010000);  // rate 1.0
    out.u16(0x0100);      // volume 1.0
    out.zeros(10);
    matrix(out);
    out.zeros(24);
    // The single track has id 1, so the next free id is 2; without a track it is 1.
    out.u32(movie.track != nullptr ? 2 : 1);  // next track id
    return close_box(out, mvhd);
}

// The track header carries the movie's duration, in the movie header's version.
base::Status track_header(BoxBuilder& out, const MovieDescription& movie) {
    const std::uint8_t version = version_for(movie.duration);
    const auto tkhd = out.open_full(fourcc("tkhd"), version, 0x000003);  // enabled, in movie
    if (version == 1) {
        out.u64(0);
        out.u64(0);
        // The track id, which the movie header's next id relies on.
        out.u32(1);
        out.u32(0);
        out.u64(movie.duration);
    } else {
        out.u32(0);
        out.u32(0);
        out.u32(1);
        out.u32(0);
        out.u32(static_cast<std::uint32_t>(movie.duration));
    }
    out.zeros(8);
    out.u16(0);       // layer
    out.u16(1);       // alternate group
    out.u16(0x0100);  // volume 1.0
    out.u16(0);
    matrix(out);
    out.u32(0);  // width
    out.u32(0);  // height
    return close_box(out, tkhd);
}

base::Status media_header(BoxBuilder& out, const TrackTables& track) {
    // Chosen from the media duration, which counts in the track's own timescale, so this version
    // can differ from that of the movie and track headers.
    const std::uint8_t version = version_for(track.duration);
    const auto mdhd = out.open_full(fourcc("mdhd"), version, 0);
    header_times(out, version, track.config.timescale, track.duration);
    out.u16(packed_language(track.config.language));
    out.u16(0);
    return close_box(out, mdhd);
}

base::Status handler(BoxBuilder& out, const TrackTables& /*track*/) {
    const auto hdlr = out.open_full(fourcc("hdlr"), 0, 0);
    out.u32(0);
    out.code(fourcc("soun"));
    out.zeros(12);
    static constexpr std::string_view handler_name = "SoundHandler";
    out.raw(std::span(reinterpret_cast<const std::uint8_t*>(handler_name.data()), handler_name.size()));
    // Ends the name, since the string_view's size leaves out the terminating zero.
    out.u8(0);
    return close_box(out, hdlr);
}

base::Status sound_header(BoxBuilder& out, const TrackTables& /*track*/) {
    const auto smhd = out.open_full(fourcc("smhd"), 0, 0);
    out.u16(0);
    out.u16(0);
    return close_box(out, smhd);
}

// The media lies in this file.
base::Status data_information(BoxBuilder& out, const TrackTables& /*track*/) {
    const auto dinf = out.open(fourcc("dinf"));
    const auto dref = out.open_full(fourcc("dref"), 0, 0);
    out.u32(1);
    // Flag 1 takes the place of a location, so the box is closed without any content.
    const auto url = out.open_full(fourcc("url "), 0, 1);
    TRY(close_box(out, url));
    TRY(close_box(out, dref));
    return close_box(out, dinf);
}

base::Status decoder_configuration(BoxBuilder& out, const TrackTables& track) {
    const AacTrackConfig& config = track.config;
    const auto esds = out.open_full(fourcc("esds"), 0, 0);
    const std::size_t specific_length = config.audio_specific_config.size();
    // Lengths precede the bodies, so they are summed up front. The 13 bytes are the fields from
    // object type to average bit rate (1 + 1 + 3 + 4 + 4), and the 2 is the header of the 0x05
    // descriptor. A two-byte configuration gives 17 here and 3 + 2 + 17 + 3 = 25 for the outer
    // one. The sums count one length byte per nested header, which holds while decoder_length is
    // below 128, so for configurations of up to 112 bytes.
    const std::size_t decoder_length = 13 + 2 + specific_length;
    const std::size_t es_length = 3 + 2 + decoder_length + 3;
    descriptor_header(out, 0x03, es_length);
    out.u16(1);  // ES id
    out.u8(0);
    descriptor_header(out, 0x04, decoder_length);
    out.u8(0x40);             // MPEG-4 audio
    // Gives 0x15: stream type 5 in the upper six bits and the lowest bit set.
    out.u8((0x05 << 2) | 1);  // audio stream
    // The field has 24 bits, so a larger sample size is capped instead of losing its top bits.
    out.u24(std::min<std::uint32_t>(track.max_sample_size, 0xFFFFFF));
    out.u32(config.bit_rate);
    out.u32(config.bit_rate);
    descriptor_header(out, 0x05, specific_length);
    out.raw(config.audio_specific_config);
    descriptor_header(out, 0x06, 1);
    out.u8(0x02);
    return close_box(out, esds);
}

base::Status sample_description(BoxBuilder& out, const TrackTables& track) {
    const AacTrackConfig& config = track.config;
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
    TRY(decoder_configuration(out, track));
    TRY(close_box(out, mp4a));
    return close_box(out, stsd);
}

base::Status time_to_sample(BoxBuilder& out, const TrackTables& track) {
    const auto stts = out.open_full(fourcc("stts"), 0, 0);
    // The number of runs, not of samples; each entry then says how many samples in a row share a
    // duration.
    out.u32(static_cast<std::uint32_t>(track.durations.size()));
    for (const auto& [count, delta] : track.durations) {
        out.u32(count);
        out.u32(delta);
    }
    return close_box(out, stts);
}

// Only when a sample has a composition offset.
base::Status composition_offsets(BoxBuilder& out, const TrackTables& track) {
    if (!track.any_composition_offset) {
        return {};
    }
    // Version 1 makes the offsets signed; version 0 readers take them as unsigned.
    const auto ctts = out.open_full(fourcc("ctts"), track.negative_composition_offset ? 1 : 0, 0);
    out.u32(static_cast<std::uint32_t>(track.composition.size()));
    for (const auto& [count, offset] : track.composition) {
        out.u32(count);
        // The cast keeps the two's complement bits: -1024 is written as FFFFFC00.
        out.u32(static_cast<std::uint32_t>(offset));
    }
    return close_box(out, ctts);
}

// Runs of chunks that hold the same number of samples: (first chunk, samples per chunk).
base::Status sample_to_chunk(BoxBuilder& out, const TrackTables& track) {
    // Collected before the box is opened, because the entry count is written ahead of the entries.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chunk_runs;
    for (std::size_t chunk = 0; chunk < track.chunk_sample_counts.size(); ++chunk) {
        // A run lasts until the first chunk of the next one, so only changes are stored. Chunk
        // numbers start at 1: sample counts of 44, 44, 43 give (1, 44) and (3, 43).
        if (chunk_runs.empty() || track.chunk_sample_counts[chunk] != chunk_runs.back().second) {
            chunk_runs.emplace_back(static_cast<std::uint32_t>(chunk + 1), track.chunk_sample_counts[chunk]);
        }
    }
    const auto stsc = out.open_full(fourcc("stsc"), 0, 0);
    out.u32(static_cast<std::uint32_t>(chunk_runs.size()));
    for (const auto& [first_chunk, samples] : chunk_runs) {
        out.u32(first_chunk);
        out.u32(samples);
        out.u32(1);  // sample description
    }
    return close_box(out, stsc);
}

// One size for all when every sample has it.
base::Status sample_sizes(BoxBuilder& out, const TrackTables& track) {
    const auto stsz = out.open_full(fourcc("stsz"), 0, 0);
    const bool uniform =
        !track.sizes.empty() && std::all_of(track.sizes.begin(), track.sizes.end(),
                                            [&](std::uint32_t size) { return size == track.sizes.front(); });
    // A size of 0 in this field announces the per-sample list. An empty track writes 0 and a count
    // of 0.
    out.u32(uniform ? track.sizes.front() : 0);
    out.u32(static_cast<std::uint32_t>(track.sizes.size()));
    if (!uniform) {
        for (std::uint32_t size : track.sizes) {
            out.u32(size);
        }
    }
    return close_box(out, stsz);
}

// 64-bit offsets once the last chunk lies past 4 GiB.
base::Status chunk_offsets(BoxBuilder& out, const TrackTables& track) {
    // Looking at the last offset is enough as long as the offsets rise, as they do when samples
    // are added in file order. One wide offset makes the whole table wide.
    const bool wide = !track.chunk_offsets.empty() && track.chunk_offsets.back() > u32_max;
    const auto stco = out.open_full(fourcc(wide ? "co64" : "stco"), 0, 0);
    out.u32(static_cast<std::uint32_t>(track.chunk_offsets.size()));
    for (std::uint64_t offset : track.chunk_offsets) {
        if (wide) {
            out.u64(offset);
        } else {
            out.u32(static_cast<std::uint32_t>(offset));
        }
    }
    return close_box(out, stco);
}

// Only when some sample is not a sync sample.
base::Status sync_samples(BoxBuilder& out, const TrackTables& track) {
    if (track.all_sync) {
        // Leaving the box out tells readers that every sample is a sync sample.
        return {};
    }
    const auto stss = out.open_full(fourcc("stss"), 0, 0);
    out.u32(static_cast<std::uint32_t>(track.sync_samples.size()));
    for (std::uint32_t number : track.sync_samples) {
        out.u32(number);
    }
    return close_box(out, stss);
}

base::Status sample_table(BoxBuilder& out, const TrackTables& track) {
    // composition_offsets and sync_samples write nothing when the track does not need them, so
    // they can stay in the list unconditionally.
    return parts_then_close(out, out.open(fourcc("stbl")),
                            {sample_description, time_to_sample, composition_offsets, sample_to_chunk,
                             sample_sizes, chunk_offsets, sync_samples},
                            track);
}

base::Status media_information(BoxBuilder& out, const TrackTables& track) {
    return parts_then_close(out, out.open(fourcc("minf")), {sound_header, data_information, sample_table},
                            track);
}

base::Status media(BoxBuilder& out, const TrackTables& track) {
    return parts_then_close(out, out.open(fourcc("mdia")), {media_header, handler, media_information}, track);
}

base::Status track_box(BoxBuilder& out, const MovieDescription& movie) {
    const auto trak = out.open(fourcc("trak"));
    // Needs the movie's duration as well as the track, so it cannot be one of the parts, which
    // take only the tables.
    TRY(track_header(out, movie));
    return parts_then_close(out, trak, {media}, *movie.track);
}

}  // namespace

// Folds the sizes into a running 64-bit value, four bytes per size with the lowest first, and
// wraps on overflow. The result depends on the order. Feeding it back as `check` with the next
// sizes gives the same value as one call over all of them.
std::uint64_t size_check(std::uint64_t check, std::span<const std::uint32_t> sizes) {
    for (std::uint32_t size : sizes) {
        for (int shift = 0; shift < 32; shift += 8) {
            check = (check ^ ((size >> shift) & 0xFF)) * 0x100000001b3ULL;
        }
    }
    return check;
}

void TrackTables::add(const Sample& sample, std::uint64_t offset, std::uint32_t size) {
    // Sample numbers start at 1, as the sync list needs them.
    const auto number = static_cast<std::uint32_t>(sample_count() + 1);
    sizes.push_back(size);
    max_sample_size = std::max(max_sample_size, size);

    if (number == 1) {
        first_offset = offset;
    }
    // A chunk is closed once it holds at least one second, tested before the sample is counted.
    // With a timescale of 44100 and samples of 1024, 43 samples make 44032, so a 44th still joins
    // and the 45th opens a new chunk.
    if (!chunk_open || chunk_duration >= config.timescale) {
        // Only a chunk's first offset is kept, so the samples within a chunk must lie back to back
        // in the file.
        chunk_offsets.push_back(offset);
        chunk_sample_counts.push_back(0);
        chunk_duration = 0;
        chunk_open = true;
    }
    ++chunk_sample_counts.back();
    chunk_duration += sample.duration;

    // Equal neighbours share one entry: durations of 1024, 1024, 1024 and 500 become (3, 1024) and
    // (1, 500).
    if (!durations.empty() && durations.back().second == sample.duration) {
        ++durations.back().first;
    } else {
        durations.emplace_back(1, sample.duration);
    }
    if (!composition.empty() && composition.back().second == sample.composition_offset) {
        ++composition.back().first;
    } else {
        composition.emplace_back(1, sample.composition_offset);
    }
    any_composition_offset = any_composition_offset || sample.composition_offset != 0;
    negative_composition_offset = negative_composition_offset || sample.composition_offset < 0;
    // While every sample is a sync sample the list would only count them, and it is never written.
    if (!sample.sync && all_sync) {
        all_sync = false;
        sync_samples.reserve(number);
        // Fills in the samples that were not listed so far: if sample 4 is the first without sync,
        // 1, 2 and 3 are entered and 4 is left out.
        for (std::uint32_t earlier = 1; earlier < number; ++earlier) {
            sync_samples.push_back(earlier);
        }
    } else if (sample.sync && !all_sync) {
        sync_samples.push_back(number);
    }
    duration += sample.duration;
}

void TrackTables::release_chunks() {
    // The last chunk has to stay, because add() goes on counting samples into it.
    if (chunk_offsets.size() > 1) {
        chunk_offsets.erase(chunk_offsets.begin(), chunk_offsets.end() - 1);
        chunk_sample_counts.erase(chunk_sample_counts.begin(), chunk_sample_counts.end() - 1);
    }
}

bool TrackTables::rebuild_chunks() {
    // Without the earliest sizes the offsets cannot be recomputed, so the answer is false. With no
    // chunk open yet there is nothing to rebuild, and the answer is true.
    if (released_sizes != 0 || !chunk_open) {
        return released_sizes == 0;
    }
    // The open chunk survives release_chunks(), so its values serve as the check on the recomputed
    // list.
    const std::uint64_t open_offset = chunk_offsets.back();
    const std::uint32_t open_count = chunk_sample_counts.back();
    chunk_offsets.clear();
    chunk_sample_counts.clear();
    // The steps of add(), over the samples' sizes and durations.
    std::uint64_t offset = first_offset;
    std::uint64_t filled = 0;
    std::size_t sample = 0;
    for (const auto& [count, delta] : durations) {
        for (std::uint32_t i = 0; i < count && sample < sizes.size(); ++i, ++sample) {
            if (chunk_offsets.empty() || filled >= config.timescale) {
                chunk_offsets.push_back(offset);
                chunk_sample_counts.push_back(0);
                filled = 0;
            }
            ++chunk_sample_counts.back();
            filled += delta;
            // Takes each sample to begin where the one before it ended, over the whole track and
            // not just within a chunk.
            offset += sizes[sample];
        }
    }
    // A gap between samples would shift the last offset, and a different split would change the
    // last count or duration. On a mismatch the recomputed lists stay in place, so the caller has
    // to heed the result.
    return sample == sizes.size() && filled == chunk_duration && chunk_offsets.back() == open_offset &&
           chunk_sample_counts.back() == open_count;
}

base::Result<std::vector<std::uint8_t>> movie_box(const MovieDescription& movie) {
    BoxBuilder out;
    const auto moov = out.open(fourcc("moov"));
    TRY(movie_header(out, movie));
    if (movie.track != nullptr) {
        // Without a track the result is a movie box that holds just its header.
        TRY(track_box(out, movie));
    }
    // The outermost box closes last, and the bytes are taken only after that.
    TRY(close_box(out, moov));
    return out.bytes();
}

}  // namespace quorvale::audio::mp4
