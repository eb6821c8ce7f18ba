/*
 * Feeds the movie reader hand-built files and a real recording, and checks what it accepts, what
 * it refuses and where it stops. A helper assembles a minimal one-track file around sample tables
 * supplied by a callback, so each test states only the tables it cares about. The bytes then go
 * through read_movie, which yields tracks, and through a SampleReader, which resolves sample
 * numbers to times, flags and byte ranges. Since samples are views into the input, the byte vector
 * has to outlive the track reads. The last test runs the same path over cut and altered copies of
 * a recording and relies on sanitizers to report bad reads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/box_builder.hpp"
#include "audio/mp4/reader.hpp"
#include "audio/mp4/writer.hpp"

namespace quorvale::audio::mp4 {
namespace {

using Tables = std::function<void(BoxBuilder&, std::uint32_t payload_offset)>;

// Writes a full box whose body is just big-endian 32-bit words. The caller supplies the entry
// count as one of the words, so a test can announce more entries than it writes.
void table(BoxBuilder& out, const char* type, std::uint8_t version, const std::vector<std::uint32_t>& words) {
    const auto box = out.open_full(fourcc(type), version, 0);
    for (std::uint32_t word : words) {
        out.u32(word);
    }
    out.close(box);
}

// A file with one sound track whose sample tables the caller writes; the media data starts at the offset
// the callback gets.
std::vector<std::uint8_t> file_with(const std::vector<std::uint8_t>& payload, const Tables& tables,
                                    const char* entry = "mp4a", const char* handler = "soun") {
    // Boxes are closed in the reverse order of opening, because the size of a box covers
    // everything nested in it.
    BoxBuilder out;
    const auto ftyp = out.open(fourcc("ftyp"));
    out.code(fourcc("isom"));
    out.u32(0);
    out.close(ftyp);
    const auto mdat = out.open(fourcc("mdat"));
    // Taken after the header of "mdat" is written, so it is the file offset of the first payload
    // byte: 16 bytes of "ftyp" plus an 8-byte header give 24. Chunk offsets count from the start
    // of the file, so the tables need this value.
    const auto payload_offset = static_cast<std::uint32_t>(out.size());
    out.raw(payload);
    out.close(mdat);
    const auto moov = out.open(fourcc("moov"));
    const auto mvhd = out.open_full(fourcc("mvhd"), 0, 0);
    out.zeros(8);
    out.u32(1000);
    out.u32(0);
    out.zeros(80);
    out.close(mvhd);
    const auto trak = out.open(fourcc("trak"));
    const auto tkhd = out.open_full(fourcc("tkhd"), 0, 3);
    out.zeros(8);
    // The track id, deliberately not 1 so that a test can tell it was read and not assumed.
    out.u32(7);
    out.zeros(68);
    out.close(tkhd);
    const auto mdia = out.open(fourcc("mdia"));
    const auto mdhd = out.open_full(fourcc("mdhd"), 0, 0);
    out.zeros(8);
    out.u32(16000);
    out.u32(0);
    // Three 5-bit letters, each stored as its distance from 0x60: 5, 14 and 7 are 'e', 'n' and
    // 'g'.
    out.u16(0x15C7);  // "eng"
    out.u16(0);
    out.close(mdhd);
    const auto hdlr = out.open_full(fourcc("hdlr"), 0, 0);
    out.u32(0);
    out.code(fourcc(handler));
    // Twelve reserved bytes and the terminator of an empty handler name.
    out.zeros(13);
    out.close(hdlr);
    const auto minf = out.open(fourcc("minf"));
    const auto stbl = out.open(fourcc("stbl"));
    const auto stsd = out.open_full(fourcc("stsd"), 0, 0);
    out.u32(1);
    const auto sample_entry = out.open(fourcc(entry));
    out.zeros(6);
    out.u16(1);
    out.zeros(8);
    out.u16(2);
    out.u16(16);
    out.zeros(4);
    // The sample rate is a 16.16 fixed-point number, so the whole hertz go into the upper half.
    out.u32(16000U << 16);
    const auto esds = out.open_full(fourcc("esds"), 0, 0);
    // Four-byte descriptor lengths, as some writers use them.
    out.raw(std::vector<std::uint8_t>{0x03, 0x80, 0x80, 0x80, 25, 0, 1, 0});
    // A length byte with its top bit set says that another follows, each adding 7 bits, so 0x80
    // 0x80 0x80 17 is simply 17. That counts 13 fixed bytes up to the average bit rate and the 4
    // bytes of the nested descriptor 0x05.
    out.raw(std::vector<std::uint8_t>{0x04, 0x80, 0x80, 0x80, 17, 0x40, 0x15, 0, 0, 0});
    out.u32(96000);
    out.u32(80000);
    out.raw(std::vector<std::uint8_t>{0x05, 2, 0x14, 0x10});
    out.raw(std::vector<std::uint8_t>{0x06, 1, 2});
    out.close(esds);
    out.close(sample_entry);
    out.close(stsd);
    // The callback runs while "stbl" is still open, so whatever it writes becomes a child of that
    // box, next to "stsd".
    tables(out, payload_offset);
    out.close(stbl);
    out.close(minf);
    out.close(mdia);
    out.close(trak);
    out.close(moov);
    return out.bytes();
}

// Collects sample sizes from sample 1 up to the first one that cannot be had. An error and an
// empty result past the last sample both end the loop, so callers see how far reading got but not
// why it stopped.
std::vector<std::uint32_t> sizes_of(const Track& track, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> sizes;
    SampleReader reader(track, bytes);
    for (std::uint32_t n = 1;; ++n) {
        auto sample = reader.read(n);
        if (!sample || !*sample) {
            break;
        }
        sizes.push_back(static_cast<std::uint32_t>((*sample)->bytes.size()));
    }
    return sizes;
}

TEST(Mp4Reader, ReadsCompactSizesWideOffsetsAndSeveralChunkRuns) {
    const std::vector<std::uint8_t> payload(100, 0x5A);
    // The compact size table allows exactly these field widths, and each must lead to the same
    // five samples.
    for (unsigned bits : {4U, 8U, 16U}) {
        std::uint32_t media = 0;
        const auto bytes = file_with(payload, [&](BoxBuilder& out, std::uint32_t at) {
            // The offset is known only while the file is being built; it is kept for the pointer
            // checks after parsing.
            media = at;
            // Two runs: 2 samples of 1024 ticks, then 3 of 512. Adding them up gives the start
            // times 0, 1024, 2048, 2560 and 3072 expected below.
            table(out, "stts", 0, {2, 2, 1024, 3, 512});
            // Chunk 1 holds 2 samples, chunks 2 and 3 one each, chunk 4 is empty, chunk 5 holds one.
            table(out, "stsc", 0, {4, 1, 2, 1, 2, 1, 1, 4, 0, 1, 5, 1, 1});
            const auto stz2 = out.open_full(fourcc("stz2"), 0, 0);
            out.u24(0);
            out.u8(static_cast<std::uint8_t>(bits));
            out.u32(5);
            const std::vector<std::uint32_t> sizes{3, 5, 7, 9, 11};
            if (bits == 4) {
                // Two sizes share a byte, high half first: 3 and 5, 7 and 9, then 11 (0xB) with an
                // unused low half.
                out.raw(std::vector<std::uint8_t>{0x35, 0x79, 0xB0});
            } else {
                for (std::uint32_t size : sizes) {
                    bits == 8 ? out.u8(static_cast<std::uint8_t>(size))
                              : out.u16(static_cast<std::uint16_t>(size));
                }
            }
            out.close(stz2);
            const auto co64 = out.open_full(fourcc("co64"), 0, 0);
            out.u32(5);
            for (std::uint32_t offset : {at, at + 20, at + 40, at + 60, at + 80}) {
                out.u64(offset);
            }
            out.close(co64);
            // Two entries, naming samples 1 and 4 as sync samples.
            table(out, "stss", 0, {2, 1, 4});
        });
        auto movie = read_movie(bytes);
        ASSERT_TRUE(movie) << movie.error().text();
        const Track& track = movie->tracks.at(0);
        EXPECT_EQ(track.id, 7U);
        EXPECT_EQ(track.language, "eng");
        ASSERT_TRUE(track.audio && track.audio->es);
        EXPECT_EQ(track.audio->channel_count, 2);
        EXPECT_EQ(track.audio->es->avg_bit_rate, 80000U);
        EXPECT_EQ(track.audio->es->decoder_specific_info, (std::vector<std::uint8_t>{0x14, 0x10}));
        EXPECT_EQ(track.sample_count(), 5U);
        EXPECT_EQ(sizes_of(track, bytes), (std::vector<std::uint32_t>{3, 5, 7, 9, 11})) << bits;

        SampleReader reader(track, bytes);
        const std::vector<std::uint64_t> starts{0, 1024, 2048, 2560, 3072};
        // Sample 2 follows the 3 bytes of sample 1 in chunk 1, and samples 3 and 4 open chunks 2
        // and 3. Chunk 4 at offset 60 is empty and must be stepped over, so sample 5 is found at
        // 80.
        const std::vector<std::uint64_t> offsets{0, 3, 20, 40, 80};
        for (std::uint32_t n = 1; n <= 5; ++n) {
            auto sample = reader.read(n);
            ASSERT_TRUE(sample && *sample);
            EXPECT_EQ((*sample)->start_time, starts[n - 1]);
            EXPECT_EQ((*sample)->sync, n == 1 || n == 4);
            // Comparing addresses, not contents, is needed because every payload byte is the same;
            // it also shows that the sample is a view into the input and not a copy.
            EXPECT_EQ((*sample)->bytes.data(), bytes.data() + media + offsets[n - 1]);
        }
    }
}

// Sound tables for one sample of 4 bytes, with the table of `type` written as `words` in place of its good
// form, or added when the file has none.
Tables one_sample_with(std::string type, std::vector<std::uint32_t> words) {
    // The strings and words move into the closure, since it is called after this function has
    // returned.
    return [type = std::move(type), words = std::move(words)](BoxBuilder& out, std::uint32_t at) {
        const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> good = {
            {"stts", {1, 1, 1024}}, {"stsc", {1, 1, 1, 1}}, {"stsz", {4, 1}}, {"stco", {1, at}}};
        bool replaced = false;
        for (const auto& [name, entries] : good) {
            replaced = replaced || name == type;
            table(out, name.c_str(), 0, name == type ? words : entries);
        }
        // The type is not among the four good tables, as with "stss" or "ctts", so it is added
        // behind them.
        if (!replaced) {
            table(out, type.c_str(), 0, words);
        }
    };
}

// One set of sample tables with the outcome expected from it. The two outcomes are checked
// separately, because a track can have a valid count and still run out of readable samples.
struct DamagedCase {
    const char* name;
    Tables tables;
    // Expected: the track's sample count fails; otherwise the samples that can be read.
    bool count_fails;
    std::vector<std::uint32_t> readable;
};

TEST(Mp4Reader, TellsDamagedTablesApartWithoutReadingOutsideTheFile) {
    const std::vector<std::uint8_t> payload(64, 1);
    const std::vector<DamagedCase> cases = {
        {"sizes announce more entries than the box holds",
         [](BoxBuilder& out, std::uint32_t) {
             // A uniform size of 0 means that a size follows for each sample; 1000 are announced
             // and 2 are there.
             table(out, "stsz", 0, {0, 1000, 4, 4});
         },
         true,
         {}},
        {"one size for more samples than the file holds",
         [](BoxBuilder& out, std::uint32_t at) {
             // The chunk, time and size tables agree with each other, but 1,000,000 samples of
             // 1000 bytes need about 1 GB. Only a comparison with the length of the file can
             // expose this.
             table(out, "stts", 0, {1, 1000000, 1024});
             table(out, "stsc", 0, {1, 1, 1000000, 1});
             table(out, "stsz", 0, {1000, 1000000});
             table(out, "stco", 0, {1, at});
         },
         true,
         {}},
        {"no size table",
         [](BoxBuilder& out, std::uint32_t at) {
             table(out, "stco", 0, {1, at});
         },
         true,
         {}},
        {"chunk runs not starting at chunk 1",
         [](BoxBuilder& out, std::uint32_t at) {
             // The first run begins at chunk 2, which leaves chunk 1 without a sample count.
             table(out, "stsc", 0, {1, 2, 1, 1});
             table(out, "stsz", 0, {4, 2});
             table(out, "stco", 0, {1, at});
         },
         true,
         {}},
        {"invalid compact field width",
         [](BoxBuilder& out, std::uint32_t) {
             // The first word is 24 reserved bits and the field width, here 12, which is none of
             // 4, 8 and 16.
             table(out, "stz2", 0, {12, 2, 0});
         },
         true,
         {}},
        {"time table shorter than the sample count",
         [](BoxBuilder& out, std::uint32_t at) {
             // All three samples have a size and a place, but the time table covers only the
             // first, so reading ends after one.
             table(out, "stts", 0, {1, 1, 1024});
             table(out, "stsc", 0, {1, 1, 3, 1});
             table(out, "stsz", 0, {4, 3});
             table(out, "stco", 0, {1, at});
         },
         false,
         {4}},
        {"fewer chunks than the samples need",
         [](BoxBuilder& out, std::uint32_t at) {
             // One sample per chunk and two chunk offsets leave sample 3 without a place.
             table(out, "stts", 0, {1, 3, 1024});
             table(out, "stsc", 0, {1, 1, 1, 1});
             table(out, "stsz", 0, {4, 3});
             table(out, "stco", 0, {2, at, at + 4});
         },
         false,
         {4, 4}},
        {"a sync table that fits", one_sample_with("stss", {1, 1}), false, {4}},
        {"time table announces more runs than it holds", one_sample_with("stts", {2, 1, 1024}), true, {}},
        {"time table without its count", one_sample_with("stts", {}), true, {}},
        {"composition table announces more runs than it holds", one_sample_with("ctts", {2, 1, 0}), true, {}},
        {"chunk runs announce more than they hold", one_sample_with("stsc", {2, 1, 1, 1}), true, {}},
        {"chunk offsets announce more than they hold", one_sample_with("stco", {2, 0}), true, {}},
        {"sync table announces more than it holds", one_sample_with("stss", {2, 1}), true, {}},
        {"only empty chunks",
         [](BoxBuilder& out, std::uint32_t at) {
             // Every chunk holds 0 samples, so no chunk ever reaches sample 1; the search has to
             // end with the chunk table and not loop.
             table(out, "stts", 0, {1, 3, 1024});
             table(out, "stsc", 0, {1, 1, 0, 1});
             table(out, "stsz", 0, {4, 3});
             table(out, "stco", 0, {2, at, at + 4});
         },
         false,
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto bytes = file_with(payload, test.tables);
        auto movie = read_movie(bytes);
        // Parsing the movie succeeds in every case, because the damage is to surface only when the
        // tables are used.
        ASSERT_TRUE(movie) << movie.error().text();
        const Track& track = movie->tracks.at(0);
        EXPECT_EQ(!track.sample_count().has_value(), test.count_fails);
        EXPECT_EQ(sizes_of(track, bytes), test.readable);
    }
}

TEST(Mp4Reader, RefusesSamplesOutsideTheFile) {
    const std::vector<std::uint8_t> payload(16, 1);
    // The first offset lies plainly past the end. The second sits 16 bytes below 2^64, so adding
    // sample sizes to it can overflow.
    for (std::uint64_t offset : {std::uint64_t{100000}, std::uint64_t{0xFFFFFFFFFFFFFFF0ULL}}) {
        const auto bytes = file_with(payload, [&](BoxBuilder& out, std::uint32_t) {
            table(out, "stts", 0, {1, 2, 1024});
            table(out, "stsc", 0, {1, 1, 2, 1});
            // Sample 1 has 8 bytes and sample 2 has 0xFFFFFFFF. From the second offset, sample 2
            // would start 8 bytes below 2^64 and its end would wrap round to 4294967287.
            table(out, "stsz", 0, {0, 2, 8, 0xFFFFFFFF});
            const auto co64 = out.open_full(fourcc("co64"), 0, 0);
            out.u32(1);
            out.u64(offset);
            out.close(co64);
        });
        auto movie = read_movie(bytes);
        ASSERT_TRUE(movie);
        SampleReader reader(movie->tracks.at(0), bytes);
        // The outer result is tested, so this demands an error; an empty optional, which stands
        // for no such sample, would count as true here.
        EXPECT_FALSE(reader.read(1));
        EXPECT_FALSE(reader.read(2));
    }
}

TEST(Mp4Reader, RefusesBrokenStructure) {
    const std::vector<std::uint8_t> payload(8, 1);
    // Without any sample tables the movie still parses, so the refusals below come from the damage
    // done to each copy and not from the missing tables.
    const Tables none = [](BoxBuilder&, std::uint32_t) {};
    auto good = file_with(payload, none);
    ASSERT_TRUE(read_movie(good));

    EXPECT_FALSE(read_movie({}));
    // "ftyp" takes 16 bytes here: an 8-byte header, the brand and the version.
    const std::vector<std::uint8_t> only_ftyp(good.begin(), good.begin() + 16);
    EXPECT_FALSE(read_movie(only_ftyp));  // no movie box

    auto grown = good;
    grown[3] = 0xFF;  // "ftyp" runs past the end
    EXPECT_FALSE(read_movie(grown));

    auto tiny = good;
    tiny[3] = 4;  // a box smaller than its header
    EXPECT_FALSE(read_movie(tiny));

    // A 64-bit size that is smaller than its 16-byte header.
    auto wide = good;
    // A size field of 1 says that the real size follows the type as 64 bits. The box goes in front
    // of an otherwise good file, so it alone causes the refusal.
    const std::vector<std::uint8_t> large{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 8};
    wide.insert(wide.begin(), large.begin(), large.end());
    EXPECT_FALSE(read_movie(wide));

    // Trailing padding after the last box is tolerated.
    auto padded = good;
    // Three bytes are too few for an 8-byte box header, so they cannot be taken for another box.
    padded.insert(padded.end(), {0, 0, 0});
    EXPECT_TRUE(read_movie(padded));
}

// Passes when nothing crashes and no sanitizer reports: the walk itself expects nothing of the
// damaged copies, as some of them may still parse.
TEST(Mp4Reader, SurvivesEveryTruncationAndEveryByteFlipOfARecording) {
    auto writer = Mp4Writer::start(std::make_unique<MemorySink>(), encoder::m4a_file_type(), 48000);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_track(encoder::m4a_track_config(48000, 3)));
    std::vector<std::uint8_t> unit(7, 3);
    // Unit sizes cycle from 1 to 7 bytes, so the recording needs a size for each sample and not
    // one shared size.
    for (std::uint32_t n = 0; n < 120; ++n) {
        ASSERT_TRUE(writer->write_sample(1, {1024ULL * n, 1024, 0, true, std::span(unit).first(1 + n % 7)}));
    }
    ASSERT_TRUE(writer->finish());
    const auto bytes = static_cast<MemorySink&>(writer->sink()).take_bytes();

    const auto walk = [](std::span<const std::uint8_t> data) {
        auto movie = read_movie(data);
        if (!movie) {
            return;
        }
        for (const Track& track : movie->tracks) {
            const auto count = track.sample_count();
            SampleReader reader(track, data);
            // A failed count makes the condition false at once, so no sample is asked for.
            for (std::uint32_t n = 1; count && n <= *count; ++n) {
                auto sample = reader.read(n);
                if (!sample || !*sample) {
                    break;
                }
                // Touch every byte the reader hands out.
                volatile std::uint8_t sink = 0;
                for (std::uint8_t byte : (*sample)->bytes) {
                    sink = sink ^ byte;
                }
            }
        }
    };
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        // A copy of exactly that length, so a read past it is caught by the sanitizers.
        const std::vector<std::uint8_t> cut(bytes.begin(),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(length));
        walk(cut);
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // The whole byte is replaced: zeros, all ones, or only the top bit set, which in a size or
        // count gives very small and very large values. Where the byte already had that value, the
        // copy equals the recording.
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80}}) {
            auto flipped = bytes;
            flipped[at] = value;
            walk(flipped);
        }
    }
}

}  // namespace
}  // namespace quorvale::audio::mp4
