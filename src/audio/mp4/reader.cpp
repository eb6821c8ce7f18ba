/*
 * Turns an MP4 file's boxes into a Movie with one Track per "trak" box. read_movie walks the top
 * level for the first "ftyp" and "moov" and hands their payloads to read_movie_boxes, which reads
 * the headers and calls parse_track for each track. Payloads are passed down as views and the
 * sample tables stay views, so the input bytes must stay alive. A missing or truncated header
 * fails the whole read, while a broken sample table is only recorded in the track and surfaces
 * through Track::sample_count().
 */
#include "audio/mp4/reader.hpp"

#include <algorithm>
#include <limits>

#include "audio/mp4/box_walker.hpp"
#include "audio/mp4/fields.hpp"
#include "base/failure.hpp"

namespace quorvale::audio::mp4 {
namespace {

using base::AppError;
using Bytes = std::span<const std::uint8_t>;

std::unexpected<AppError> malformed(std::string text) {
    return base::fail(AppError::Kind::AudioInvalid, std::move(text));
}

// Makes an absent box an error. A failure of the search itself is passed on unchanged by TRY.
base::Result<Bytes> require_child(Bytes container, const FourCc& type) {
    const auto box = TRY(find_box(container, type));
    if (!box) {
        return malformed("missing " + to_string(type) + " box");
    }
    return *box;
}

// Only a truncated fixed part is an error here; trouble in the child boxes just leaves `es` empty.
base::Result<AudioEntry> parse_mp4a(Bytes payload) {
    Fields fields(payload);
    AudioEntry entry;
    fields.skip(6 + 2);  // reserved, data reference index
    const std::uint16_t version = fields.u16();
    fields.skip(2 + 4);  // revision, vendor
    entry.channel_count = fields.u16();
    entry.sample_size = fields.u16();
    fields.skip(4);
    // The rate is 16.16 fixed point, and the shift drops the fraction: 0xAC440000 gives 44100.
    entry.sample_rate = fields.u32() >> 16;
    // Older sound descriptions carry more fields before the child boxes.
    if (version == 1) {
        fields.skip(16);
    } else if (version == 2) {
        fields.skip(36);
    }
    // One check covers all the reads above, so no value may be relied on before it. It also has to
    // precede rest(), which must start exactly at the child boxes.
    if (!fields.ok()) {
        return malformed("truncated audio sample entry");
    }
    Bytes children = fields.rest();
    auto esds = find_box(children, fourcc("esds"));
    if (esds && !*esds) {
        // Some writers put the decoder configuration inside a "wave" box.
        auto wave = find_box(children, fourcc("wave"));
        if (wave && *wave) {
            esds = find_box(**wave, fourcc("esds"));
        }
    }
    // A search that failed is dropped here, so a track with damaged child boxes still loads.
    if (esds && *esds) {
        entry.es = parse_esds(**esds);
    }
    return entry;
}

base::Result<Track> parse_track(Bytes trak, std::size_t file_size) {
    Track track;
    auto tkhd = TRY(require_child(trak, fourcc("tkhd")));
    {
        Fields fields(tkhd);
        const std::uint8_t version = fields.u8();
        fields.skip(3);
        // Version 1 stores the creation and modification times as 64-bit values, other versions as
        // 32-bit ones. The media header below follows the same rule.
        fields.skip(version == 1 ? 16 : 8);
        track.id = fields.u32();
        if (!fields.ok()) {
            return malformed("truncated track header");
        }
    }
    auto mdia = TRY(require_child(trak, fourcc("mdia")));
    auto mdhd = TRY(require_child(mdia, fourcc("mdhd")));
    {
        Fields fields(mdhd);
        const std::uint8_t version = fields.u8();
        fields.skip(3);
        fields.skip(version == 1 ? 16 : 8);
        track.timescale = fields.u32();
        track.duration = version == 1 ? fields.u64() : fields.u32();
        const std::uint16_t language = fields.u16();
        if (!fields.ok()) {
            return malformed("truncated media header");
        }
        // Three letters of five bits each, highest first, stored as their distance from 0x60. For
        // example 0x55C4 splits into 21, 14 and 4, which gives "und".
        for (int shift = 10; shift >= 0; shift -= 5) {
            track.language.push_back(static_cast<char>(((language >> shift) & 0x1F) + 0x60));
        }
    }
    auto hdlr = TRY(require_child(mdia, fourcc("hdlr")));
    {
        Fields fields(hdlr);
        fields.skip(8);
        track.handler = fields.code();
        if (!fields.ok()) {
            return malformed("truncated handler box");
        }
    }
    auto minf = TRY(require_child(mdia, fourcc("minf")));
    auto stbl = TRY(require_child(minf, fourcc("stbl")));
    auto stsd = TRY(require_child(stbl, fourcc("stsd")));
    Fields fields(stsd);
    fields.skip(4);
    const std::uint32_t entries = fields.u32();
    if (!fields.ok()) {
        return malformed("truncated sample descriptions");
    }
    const Bytes descriptions = fields.rest();
    BoxWalker walker(descriptions);
    // The count comes from the file, but each round needs a real box, so an inflated count ends in
    // an error once the boxes run out.
    for (std::uint32_t i = 0; i < entries; ++i) {
        auto entry = TRY(walker.next());
        if (!entry) {
            return malformed("missing sample description");
        }
        track.entry_types.push_back(entry->type);
        if (entry->type == fourcc("mp4a") && !track.audio) {
            auto audio = TRY(parse_mp4a(payload_in(descriptions, *entry)));
            track.audio = std::move(audio);
        }
    }
    // Not wrapped in TRY: table errors travel inside `tables`, so the track's other fields stay
    // usable.
    track.tables = parse_sample_tables(stbl, file_size);
    return track;
}

}  // namespace

// The error is checked first because `has_sizes` and `count` can be set even when a table turned
// out broken.
base::Result<std::uint32_t> Track::sample_count() const {
    if (tables.error) {
        return malformed(*tables.error);
    }
    if (!tables.has_sizes) {
        return malformed("no sample size table");
    }
    return tables.count;
}

base::Result<Movie> read_movie(std::span<const std::uint8_t> bytes) {
    MovieBoxes boxes;
    boxes.file_size = bytes.size();
    std::optional<Bytes> moov;
    BoxWalker top(bytes, BoxWalker::Tail::padding);
    // The walk goes on after "moov" is found, so "ftyp" may follow it, and a malformed box later
    // in the file still fails the read.
    while (true) {
        auto box = TRY(top.next());
        if (!box) {
            break;
        }
        if (box->type == fourcc("ftyp") && !boxes.file_type) {
            boxes.file_type = payload_in(bytes, *box);
        } else if (box->type == fourcc("moov") && !moov) {
            moov = payload_in(bytes, *box);
        }
    }
    if (!moov) {
        return malformed("no movie box");
    }
    boxes.movie = *moov;
    return read_movie_boxes(boxes);
}

base::Result<Movie> read_movie_boxes(const MovieBoxes& boxes) {
    Movie movie;
    if (boxes.file_type) {
        Fields fields(*boxes.file_type);
        FileType file_type;
        file_type.major_brand = fields.code();
        file_type.minor_version = fields.u32();
        if (!fields.ok()) {
            return malformed("truncated file type box");
        }
        // One to three bytes left at the end are ignored.
        while (fields.left() >= 4) {
            file_type.compatible_brands.push_back(fields.code());
        }
        movie.file_type = std::move(file_type);
    }
    const Bytes moov = boxes.movie;
    // Where size_t has 32 bits, a plain cast would turn 5 GiB into 1 GiB and the size check in
    // parse_sample_tables could reject a good table. Clamping keeps the limit as high as the type
    // allows.
    const auto file_size = static_cast<std::size_t>(
        std::min<std::uint64_t>(boxes.file_size, std::numeric_limits<std::size_t>::max()));
    auto mvhd = TRY(require_child(moov, fourcc("mvhd")));
    const auto header = parse_movie_header(mvhd);
    if (!header) {
        return malformed("truncated movie header");
    }
    movie.timescale = header->timescale;
    movie.duration = header->duration;
    BoxWalker children(moov);
    while (true) {
        auto box = TRY(children.next());
        if (!box) {
            break;
        }
        if (box->type == fourcc("trak")) {
            auto track = TRY(parse_track(payload_in(moov, *box), file_size));
            movie.tracks.push_back(std::move(track));
        }
    }
    return movie;
}

}  // namespace quorvale::audio::mp4
