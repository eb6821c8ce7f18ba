#include "audio/mp4/reader.hpp"

#include <algorithm>
#include <limits>

namespace quorvale::audio::mp4 {
namespace {

using base::AppError;
using Bytes = std::span<const std::uint8_t>;

std::unexpected<AppError> malformed(std::string text) {
    return base::fail(AppError::Kind::AudioInvalid, std::move(text));
}

std::uint32_t be32(Bytes bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(bytes[at]) << 24) | (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 8) | static_cast<std::uint32_t>(bytes[at + 3]);
}

std::uint64_t be64(Bytes bytes, std::size_t at) {
    return (static_cast<std::uint64_t>(be32(bytes, at)) << 32) | be32(bytes, at + 4);
}

// Sequential big-endian reads that turn into zeros once the bytes run out; ok() tells whether they did.
class Fields {
public:
    explicit Fields(Bytes bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t left() const { return ok_ ? bytes_.size() - at_ : 0; }
    Bytes rest() const { return ok_ ? bytes_.subspan(at_) : Bytes(); }

    bool skip(std::size_t count) {
        if (!ok_ || count > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    std::uint64_t number(std::size_t width) {
        const std::size_t start = at_;
        if (!skip(width)) {
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8) | bytes_[start + i];
        }
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u24() { return static_cast<std::uint32_t>(number(3)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }
    FourCc code() {
        FourCc value{};
        for (char& c : value) {
            c = static_cast<char>(u8());
        }
        return value;
    }
    Bytes take(std::size_t count) {
        const std::size_t start = at_;
        if (!skip(count)) {
            return {};
        }
        return bytes_.subspan(start, count);
    }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct Box {
    FourCc type{};
    Bytes payload;
};

// Splits a container's payload into its boxes, one at a time.
class BoxWalker {
public:
    // At the top level a few stray bytes after the last box (padding) are ignored.
    explicit BoxWalker(Bytes bytes, bool top_level = false) : rest_(bytes), top_level_(top_level) {}

    base::Result<std::optional<Box>> next() {
        if (rest_.empty() || (top_level_ && rest_.size() < 8)) {
            return std::nullopt;
        }
        if (rest_.size() < 8) {
            return malformed("truncated box header");
        }
        std::uint64_t size = be32(rest_, 0);
        Box box;
        for (std::size_t i = 0; i < 4; ++i) {
            box.type[i] = static_cast<char>(rest_[4 + i]);
        }
        std::size_t header = 8;
        if (size == 1) {
            if (rest_.size() < 16) {
                return malformed("truncated box header");
            }
            size = be64(rest_, 8);
            header = 16;
        } else if (size == 0) {
            size = rest_.size();
        }
        if (size < header || size > rest_.size()) {
            return malformed("box size out of range");
        }
        box.payload = rest_.subspan(header, static_cast<std::size_t>(size) - header);
        rest_ = rest_.subspan(static_cast<std::size_t>(size));
        return box;
    }

private:
    Bytes rest_;
    bool top_level_;
};

// The first child of the given type; none when there is none.
base::Result<std::optional<Box>> find_child(Bytes container, const FourCc& type) {
    BoxWalker walker(container);
    while (true) {
        auto box = walker.next();
        if (!box || !*box) {
            return box;
        }
        if ((*box)->type == type) {
            return box;
        }
    }
}

base::Result<Box> require_child(Bytes container, const FourCc& type) {
    auto box = find_child(container, type);
    if (!box) {
        return std::unexpected(box.error());
    }
    if (!*box) {
        return malformed("missing " + to_string(type) + " box");
    }
    return **box;
}

std::optional<std::uint32_t> read_descriptor_length(Fields& fields) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = fields.u8();
        if (!fields.ok()) {
            return std::nullopt;
        }
        length = (length << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            return length;
        }
    }
    return std::nullopt;
}

// One descriptor: its tag and body; none when it does not fit.
std::optional<std::pair<std::uint8_t, Bytes>> read_descriptor(Fields& fields) {
    const std::uint8_t tag = fields.u8();
    const auto length = read_descriptor_length(fields);
    if (!fields.ok() || !length || *length > fields.left()) {
        return std::nullopt;
    }
    return std::pair{tag, fields.take(*length)};
}

std::optional<EsDescriptor> parse_decoder_config(Bytes body) {
    Fields fields(body);
    EsDescriptor es;
    es.object_type_indication = fields.u8();
    es.stream_type = static_cast<std::uint8_t>(fields.u8() >> 2);
    es.buffer_size = fields.u24();
    es.max_bit_rate = fields.u32();
    es.avg_bit_rate = fields.u32();
    if (!fields.ok()) {
        return std::nullopt;
    }
    while (fields.left() > 0) {
        const auto descriptor = read_descriptor(fields);
        if (!descriptor) {
            break;
        }
        if (descriptor->first == 0x05) {
            es.decoder_specific_info.assign(descriptor->second.begin(), descriptor->second.end());
            break;
        }
    }
    return es;
}

std::optional<EsDescriptor> parse_esds(Bytes payload) {
    Fields fields(payload);
    fields.skip(4);  // version and flags
    const auto top = read_descriptor(fields);
    if (!top) {
        return std::nullopt;
    }
    if (top->first == 0x04) {
        return parse_decoder_config(top->second);
    }
    if (top->first != 0x03) {
        return std::nullopt;
    }
    Fields es(top->second);
    es.skip(2);  // ES id
    const std::uint8_t flags = es.u8();
    if ((flags & 0x80) != 0) {
        es.skip(2);
    }
    if ((flags & 0x40) != 0) {
        es.skip(es.u8());
    }
    if ((flags & 0x20) != 0) {
        es.skip(2);
    }
    while (es.ok() && es.left() > 0) {
        const auto descriptor = read_descriptor(es);
        if (!descriptor) {
            return std::nullopt;
        }
        if (descriptor->first == 0x04) {
            return parse_decoder_config(descriptor->second);
        }
    }
    return std::nullopt;
}

base::Result<AudioEntry> parse_mp4a(Bytes payload) {
    Fields fields(payload);
    AudioEntry entry;
    fields.skip(6 + 2);  // reserved, data reference index
    const std::uint16_t version = fields.u16();
    fields.skip(2 + 4);  // revision, vendor
    entry.channel_count = fields.u16();
    entry.sample_size = fields.u16();
    fields.skip(4);
    entry.sample_rate = fields.u32() >> 16;
    // Older sound descriptions carry more fields before the child boxes.
    if (version == 1) {
        fields.skip(16);
    } else if (version == 2) {
        fields.skip(36);
    }
    if (!fields.ok()) {
        return malformed("truncated audio sample entry");
    }
    Bytes children = fields.rest();
    auto esds = find_child(children, fourcc("esds"));
    if (esds && !*esds) {
        // Some writers put the decoder configuration inside a "wave" box.
        auto wave = find_child(children, fourcc("wave"));
        if (wave && *wave) {
            esds = find_child((*wave)->payload, fourcc("esds"));
        }
    }
    if (esds && *esds) {
        entry.es = parse_esds((*esds)->payload);
    }
    return entry;
}

// Checks that a table's entries fit its box; returns the entries.
std::optional<Bytes> table_entries(Fields& fields, std::uint64_t count, std::uint64_t entry_size) {
    if (count > fields.left() / entry_size) {
        return std::nullopt;
    }
    return fields.take(static_cast<std::size_t>(count * entry_size));
}

// The entries of a table that starts with their count; none when the count or the entries do not fit.
std::optional<Bytes> counted_entries(Fields& fields, std::uint64_t entry_size) {
    const std::uint32_t count = fields.u32();
    auto entries = table_entries(fields, count, entry_size);
    if (!fields.ok()) {
        return std::nullopt;
    }
    return entries;
}

SampleTables parse_tables(Bytes stbl, std::size_t file_size) {
    SampleTables tables;
    const auto fail = [&tables](std::string text) {
        if (!tables.error) {
            tables.error = std::move(text);
        }
    };
    bool seen_durations = false, seen_offsets = false, seen_runs = false, seen_chunks = false;
    BoxWalker walker(stbl);
    while (true) {
        auto next = walker.next();
        if (!next) {
            fail(std::string(next.error().text()));
            break;
        }
        if (!*next) {
            break;
        }
        const Box& box = **next;
        Fields fields(box.payload);
        const std::uint8_t version = fields.u8();
        fields.skip(3);
        const std::string type = to_string(box.type);
        if ((type == "stsz" || type == "stz2") && !tables.has_sizes) {
            tables.has_sizes = true;
            std::optional<Bytes> entries;
            if (type == "stsz") {
                tables.constant_size = fields.u32();
                tables.count = fields.u32();
                entries = tables.constant_size != 0 ? Bytes() : table_entries(fields, tables.count, 4);
                // Samples of one size must all fit in the file, which also bounds any walk over them.
                if (tables.constant_size != 0 && tables.count > file_size / tables.constant_size) {
                    fail("sample sizes exceed the file");
                    continue;
                }
            } else {
                fields.skip(3);
                tables.size_bits = fields.u8();
                tables.count = fields.u32();
                if (tables.size_bits != 4 && tables.size_bits != 8 && tables.size_bits != 16) {
                    fail("invalid compact sample size field");
                    continue;
                }
                const std::uint64_t bytes =
                    (static_cast<std::uint64_t>(tables.count) * tables.size_bits + 7) / 8;
                entries = table_entries(fields, bytes, 1);
            }
            if (!fields.ok() || !entries) {
                fail("truncated sample size table");
                continue;
            }
            tables.sizes = *entries;
        } else if (type == "stts" && !seen_durations) {
            seen_durations = true;
            const auto entries = counted_entries(fields, 8);
            if (!entries) {
                fail("truncated time-to-sample table");
                continue;
            }
            tables.durations = *entries;
        } else if (type == "ctts" && !seen_offsets) {
            seen_offsets = true;
            tables.signed_offsets = version == 1;
            const auto entries = counted_entries(fields, 8);
            if (!entries) {
                fail("truncated composition offset table");
                continue;
            }
            tables.offsets = *entries;
        } else if (type == "stsc" && !seen_runs) {
            seen_runs = true;
            const auto entries = counted_entries(fields, 12);
            if (!entries) {
                fail("truncated sample-to-chunk table");
                continue;
            }
            std::uint32_t previous = 0;
            for (std::size_t at = 0; at < entries->size(); at += 12) {
                const std::uint32_t first_chunk = be32(*entries, at);
                if ((at == 0 && first_chunk != 1) || first_chunk <= previous) {
                    fail("sample-to-chunk table out of order");
                    break;
                }
                previous = first_chunk;
            }
            tables.chunk_runs = *entries;
        } else if ((type == "stco" || type == "co64") && !seen_chunks) {
            seen_chunks = true;
            tables.wide_chunks = type == "co64";
            const auto entries = counted_entries(fields, tables.wide_chunks ? 8 : 4);
            if (!entries) {
                fail("truncated chunk offset table");
                continue;
            }
            tables.chunks = *entries;
        } else if (type == "stss" && !tables.sync) {
            const auto entries = counted_entries(fields, 4);
            if (!entries) {
                fail("truncated sync sample table");
                continue;
            }
            tables.sync = *entries;
        }
    }
    return tables;
}

base::Result<Track> parse_track(Bytes trak, std::size_t file_size) {
    Track track;
    auto tkhd = require_child(trak, fourcc("tkhd"));
    if (!tkhd) {
        return std::unexpected(tkhd.error());
    }
    {
        Fields fields(tkhd->payload);
        const std::uint8_t version = fields.u8();
        fields.skip(3);
        fields.skip(version == 1 ? 16 : 8);
        track.id = fields.u32();
        if (!fields.ok()) {
            return malformed("truncated track header");
        }
    }
    auto mdia = require_child(trak, fourcc("mdia"));
    if (!mdia) {
        return std::unexpected(mdia.error());
    }
    auto mdhd = require_child(mdia->payload, fourcc("mdhd"));
    if (!mdhd) {
        return std::unexpected(mdhd.error());
    }
    {
        Fields fields(mdhd->payload);
        const std::uint8_t version = fields.u8();
        fields.skip(3);
        fields.skip(version == 1 ? 16 : 8);
        track.timescale = fields.u32();
        track.duration = version == 1 ? fields.u64() : fields.u32();
        const std::uint16_t language = fields.u16();
        if (!fields.ok()) {
            return malformed("truncated media header");
        }
        for (int shift = 10; shift >= 0; shift -= 5) {
            track.language.push_back(static_cast<char>(((language >> shift) & 0x1F) + 0x60));
        }
    }
    auto hdlr = require_child(mdia->payload, fourcc("hdlr"));
    if (!hdlr) {
        return std::unexpected(hdlr.error());
    }
    {
        Fields fields(hdlr->payload);
        fields.skip(8);
        track.handler = fields.code();
        if (!fields.ok()) {
            return malformed("truncated handler box");
        }
    }
    auto minf = require_child(mdia->payload, fourcc("minf"));
    if (!minf) {
        return std::unexpected(minf.error());
    }
    auto stbl = require_child(minf->payload, fourcc("stbl"));
    if (!stbl) {
        return std::unexpected(stbl.error());
    }
    auto stsd = require_child(stbl->payload, fourcc("stsd"));
    if (!stsd) {
        return std::unexpected(stsd.error());
    }
    Fields fields(stsd->payload);
    fields.skip(4);
    const std::uint32_t entries = fields.u32();
    if (!fields.ok()) {
        return malformed("truncated sample descriptions");
    }
    BoxWalker walker(fields.rest());
    for (std::uint32_t i = 0; i < entries; ++i) {
        auto entry = walker.next();
        if (!entry) {
            return std::unexpected(entry.error());
        }
        if (!*entry) {
            return malformed("missing sample description");
        }
        track.entry_types.push_back((*entry)->type);
        if ((*entry)->type == fourcc("mp4a") && !track.audio) {
            auto audio = parse_mp4a((*entry)->payload);
            if (!audio) {
                return std::unexpected(audio.error());
            }
            track.audio = std::move(*audio);
        }
    }
    track.tables = parse_tables(stbl->payload, file_size);
    return track;
}

}  // namespace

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
    BoxWalker top(bytes, true);
    while (true) {
        auto box = top.next();
        if (!box) {
            return std::unexpected(box.error());
        }
        if (!*box) {
            break;
        }
        if ((*box)->type == fourcc("ftyp") && !boxes.file_type) {
            boxes.file_type = (*box)->payload;
        } else if ((*box)->type == fourcc("moov") && !moov) {
            moov = (*box)->payload;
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
        while (fields.left() >= 4) {
            file_type.compatible_brands.push_back(fields.code());
        }
        movie.file_type = std::move(file_type);
    }
    const Bytes moov = boxes.movie;
    const auto file_size = static_cast<std::size_t>(
        std::min<std::uint64_t>(boxes.file_size, std::numeric_limits<std::size_t>::max()));
    auto mvhd = require_child(moov, fourcc("mvhd"));
    if (!mvhd) {
        return std::unexpected(mvhd.error());
    }
    Fields fields(mvhd->payload);
    const std::uint8_t version = fields.u8();
    fields.skip(3);
    fields.skip(version == 1 ? 16 : 8);
    movie.timescale = fields.u32();
    movie.duration = version == 1 ? fields.u64() : fields.u32();
    if (!fields.ok()) {
        return malformed("truncated movie header");
    }
    BoxWalker children(moov);
    while (true) {
        auto box = children.next();
        if (!box) {
            return std::unexpected(box.error());
        }
        if (!*box) {
            break;
        }
        if ((*box)->type == fourcc("trak")) {
            auto track = parse_track((*box)->payload, file_size);
            if (!track) {
                return std::unexpected(track.error());
            }
            movie.tracks.push_back(std::move(*track));
        }
    }
    return movie;
}

SampleReader::SampleReader(const Track& track, std::span<const std::uint8_t> file)
    : SampleReader(track, static_cast<std::uint64_t>(file.size())) {
    file_ = file;
}

SampleReader::SampleReader(const Track& track, std::uint64_t file_size)
    : tables_(track.tables), file_size_(file_size) {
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
        composition_ = tables_.signed_offsets || raw <= static_cast<std::uint32_t>(INT32_MAX)
                           ? static_cast<std::int32_t>(raw)
                           : INT32_MAX;
        ++offset_run_;
    }
    if (offset_left_ > 0) {
        --offset_left_;
    } else {
        composition_ = 0;
    }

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
        size_ = index % 2 == 0 ? pair >> 4 : pair & 0x0F;
    }
    return true;
}

base::Result<std::optional<SampleExtent>> SampleReader::locate(std::uint32_t number) {
    if (number == 0 || number > count_) {
        return std::nullopt;
    }
    if (number <= current_) {
        rewind();
    }
    while (current_ < number) {
        if (!step()) {
            return std::nullopt;
        }
    }
    if (offset_ > file_size_ || size_ > file_size_ - offset_) {
        return malformed("sample outside the file");
    }
    return SampleExtent{offset_, size_};
}

base::Result<std::optional<Sample>> SampleReader::read(std::uint32_t number) {
    auto extent = locate(number);
    if (!extent) {
        return std::unexpected(extent.error());
    }
    if (!*extent) {
        return std::nullopt;
    }
    if (offset_ > file_.size() || size_ > file_.size() - offset_) {
        return malformed("sample outside the file");
    }
    Sample sample;
    sample.start_time = time_;
    sample.duration = duration_;
    sample.composition_offset = composition_;
    sample.sync = true;
    if (tables_.sync) {
        const Bytes sync = *tables_.sync;
        const std::size_t entries = sync.size() / 4;
        while (sync_index_ < entries && be32(sync, sync_index_ * 4) < number) {
            ++sync_index_;
        }
        sample.sync = sync_index_ < entries && be32(sync, sync_index_ * 4) == number;
    }
    sample.bytes = file_.subspan(static_cast<std::size_t>(offset_), size_);
    return sample;
}

}  // namespace quorvale::audio::mp4
