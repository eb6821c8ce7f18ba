/*
 * Tests for cutting M4A recordings into chunks at a fixed length and at given cut points. The
 * recordings are synthetic, and testing::fake_unit(n) supplies the expected bytes of access unit
 * n, so a chunk can be compared with its source unit by unit. The same cut is made over bytes in
 * memory, from a path, through a consumer callback, by position and into a target file, and the
 * results are held against one another and against fixed digests. A shared set of damaged files
 * ties the refusals together: the in-memory reader must give the listed reasons, while the file
 * reader and the check that makes no chunks must give the same verdict as the in-memory reader.
 * The path-based tests write their source into a temporary directory before opening it.
 */
#include "audio/chunk.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <tuple>

#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/m4a_cut_check.hpp"
#include "audio/mp4/reader.hpp"
#include "audio/mp4/writer.hpp"
#include "pipeline/models/sha256.hpp"
#include "storage/file_access.hpp"
#include "support/m4a_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

// 300 s at 48000 Hz in 1024-sample access units.
constexpr std::uint32_t five_minutes = 14063;

std::vector<std::uint64_t> starts_of(const std::vector<AudioChunk>& chunks) {
    std::vector<std::uint64_t> starts;
    for (const auto& chunk : chunks) {
        starts.push_back(chunk.start_ms);
    }
    return starts;
}

// The first access unit (0-based) whose time in ms reaches `ms` at 48000 Hz.
std::uint64_t first_unit_at(std::uint64_t ms) {
    // 48 samples pass in a millisecond, and adding 1023 before dividing by 1024 rounds up to a
    // whole unit: 50000 ms is 2,400,000 samples or 2343.75 units, so the answer is unit 2344.
    return (ms * 48 + 1023) / 1024;
}
// The start of a unit in ms, rounded down: unit 2344 starts at 50005.33 ms and gives 50005. The
// product is formed before the division so that no fraction is lost on the way.
std::uint64_t ms_of_unit(std::uint64_t unit) {
    return unit * 1024 * 1000 / 48000;
}

// Built on first use and then shared by the tests, since five minutes of units need not be
// generated again for each. Tests that alter the recording work on a copy.
const std::vector<std::uint8_t>& recording() {
    static const auto bytes = testing::fake_m4a(five_minutes);
    return bytes;
}

TEST(ChunkM4a, CutsEveryChunkLengthAndAtEachCutPoint) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> cuts;
        // These are nominal times. A chunk can open only at a unit's start, so the test turns
        // 50000 into the start of unit 2344, which is 50005 ms.
        std::vector<std::uint64_t> boundaries;  // ms where chunks after the first start
    };
    // The chunk length is counted afresh after a cut point: a cut at 50000 moves the next
    // boundaries to 170000 and 290000 instead of 120000 and 240000. In the third case the cut at
    // 170000 falls where the length would end a chunk anyway, so it adds none. Cuts at 0 or past
    // the end must not produce empty chunks.
    const std::vector<Case> cases = {
        {"no cut points", {}, {120000, 240000}},
        {"a repeated cut point", {50000, 50000}, {50000, 170000, 290000}},
        {"cut points out of order", {170000, 50000}, {50000, 170000, 290000}},
        {"a cut at 0 and one after the end", {0, 400000}, {120000, 240000}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto chunks = chunk_m4a(recording(), 120000, test.cuts);
        ASSERT_TRUE(chunks) << chunks.error().text();
        // The first chunk starts at 0 whatever the cuts are, which is why the boundaries list
        // leaves it out.
        std::vector<std::uint64_t> expected{0};
        for (std::uint64_t boundary : test.boundaries) {
            expected.push_back(ms_of_unit(first_unit_at(boundary)));
        }
        EXPECT_EQ(starts_of(*chunks), expected);
        for (std::size_t i = 0; i < chunks->size(); ++i) {
            EXPECT_EQ((*chunks)[i].index, i);
        }
    }
}

TEST(ChunkM4a, ChunksHoldEveryAccessUnitOnceByteForByte) {
    const std::vector<std::uint64_t> cuts{50000};
    auto chunks = chunk_m4a(recording(), 120000, cuts);
    ASSERT_TRUE(chunks);
    // Counts units across all chunks and is not reset between them. It names the source unit that
    // the next sample must equal, so a lost, repeated or swapped unit shows up as a mismatch.
    std::uint32_t next = 0;
    std::uint64_t end_ms = 0;
    for (const AudioChunk& chunk : *chunks) {
        auto movie = mp4::read_movie(chunk.bytes);
        ASSERT_TRUE(movie);
        ASSERT_TRUE(movie->file_type);
        EXPECT_EQ(mp4::to_string(movie->file_type->major_brand), "M4A ");
        EXPECT_EQ(movie->file_type->compatible_brands.size(), 3U);
        EXPECT_EQ(movie->timescale, 48000U);
        ASSERT_EQ(movie->tracks.size(), 1U);
        const mp4::Track& track = movie->tracks[0];
        EXPECT_EQ(track.timescale, 48000U);
        EXPECT_EQ(track.audio->es->avg_bit_rate, 64000U);
        EXPECT_EQ(track.audio->es->max_bit_rate, 64000U);
        // The decoder configuration has to come through the cut unchanged, because a player needs
        // it to decode a chunk without the recording.
        EXPECT_EQ(track.audio->es->decoder_specific_info, (std::vector<std::uint8_t>{0x11, 0x88}));
        // No gap and no overlap with the chunk before.
        EXPECT_EQ(chunk.start_ms, ms_of_unit(next));
        // Start and duration are both whole milliseconds rounded down, so the comparison leaves
        // one millisecond of room. The values are unsigned, and the test for 0 keeps the first
        // chunk from wrapping around at end_ms - 1.
        EXPECT_GE(chunk.start_ms, end_ms > 0 ? end_ms - 1 : 0);
        mp4::SampleReader reader(track, chunk.bytes);
        const std::uint32_t count = *track.sample_count();
        // Sample numbers in the MP4 reader start at 1, while `next` starts at 0 and runs on
        // through the recording.
        for (std::uint32_t n = 1; n <= count; ++n, ++next) {
            auto sample = reader.read(n);
            ASSERT_TRUE(sample && *sample);
            // Times inside a chunk start again at 0: its first sample is at 0, the second at 1024,
            // wherever the chunk lay in the recording.
            EXPECT_EQ((*sample)->start_time, 1024ULL * (n - 1));
            const auto expected = testing::fake_unit(next);
            ASSERT_TRUE(std::equal((*sample)->bytes.begin(), (*sample)->bytes.end(), expected.begin(),
                                   expected.end()))
                << "unit " << next;
        }
        EXPECT_EQ(chunk.duration_ms, std::uint64_t{count} * 1024 * 1000 / 48000);
        end_ms = chunk.start_ms + chunk.duration_ms;
    }
    // Without this total, units missing from the end of the recording would go unnoticed, since
    // the loop checks only the samples it finds.
    EXPECT_EQ(next, five_minutes);
}

TEST(ChunkM4a, AUnitOpensAChunkOnceItsMillisecondReachesTheLength) {
    // Unit 5625 starts at 5,760,000 units = 120,000 ms; unit 5624 at 119,978 ms.
    const auto bytes = testing::fake_m4a(5700);
    auto chunks = chunk_m4a(bytes, 120000, {});
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 2U);
    EXPECT_EQ((*chunks)[1].start_ms, 120000U);
    // Units 0 to 5624 make 5625 units in the first chunk, which leaves 75 of the 5700 for the
    // second.
    EXPECT_EQ(testing::access_units_of((*chunks)[0].bytes).size(), 5625U);
}

TEST(ChunkM4a, ShortRecordingsAndZeroLength) {
    const auto bytes = testing::fake_m4a(40);
    auto whole = chunk_m4a(bytes, 120000, {});
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 1U);
    EXPECT_EQ((*whole)[0].start_ms, 0U);
    // 40 units last 853.33 ms, and the fraction is dropped: 853.
    EXPECT_EQ((*whole)[0].duration_ms, 40U * 1024 * 1000 / 48000);

    // A length of 0 counts as 1 ms: every access unit is a chunk of its own.
    auto single = chunk_m4a(bytes, 0, {});
    ASSERT_TRUE(single);
    // A unit lasts 21.33 ms, so the next one is already past a length of 1 ms when it starts.
    EXPECT_EQ(single->size(), 40U);
}

// Gives the offset of a box's first byte, its size field, which stands 4 bytes before the type. It
// looks for the first place where the four type bytes occur and does not walk the box structure,
// so an equal run of bytes earlier in the file would be taken for the box. The search starts at 4
// to leave room for the size field. A type that is not found throws, which fails the running test.
std::size_t box_offset(const std::vector<std::uint8_t>& bytes, const char* type) {
    for (std::size_t at = 4; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, type, 4) == 0) {
            return at - 4;
        }
    }
    throw std::runtime_error("no such box");
}

// Overwrites four bytes in MP4's big-endian order, the highest byte first: shifts of 24, 16, 8 and
// 0. The vector does not grow, so the four bytes must already exist.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// The reverse of put32: the value moves up by 8 bits before each further byte is added, so the
// first byte ends up highest.
std::uint32_t get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// Starts from a complete track configuration and replaces just the AAC configuration bytes, so
// that a refusal can be traced to those bytes.
mp4::AacTrackConfig config_with(std::vector<std::uint8_t> specific) {
    auto config = encoder::m4a_track_config(48000, 3);
    config.audio_specific_config = std::move(specific);
    return config;
}

// One input with a name for the failure trace. `reason` is read only by the test that checks the
// error text; the tests that compare two readers leave it unused.
struct DamagedFile {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
};

// Files the chunk reader refuses, each with its reason.
std::vector<DamagedFile> files_that_cannot_be_cut() {
    std::vector<DamagedFile> cases = {
        {"not an MP4 file",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'},
         "not a valid m4a file"},
        {"an object type only", testing::fake_m4a(3, config_with({0x10})), "unreadable AAC profile"},
        {"a reserved rate index", testing::fake_m4a(3, config_with({0x16, 0x88})), "unreadable sample rate"},
        {"an explicit rate", testing::fake_m4a(3, config_with({0x17, 0x80, 0xBB, 0x80, 0x08})),
         "unreadable sample rate"},
        {"channels from a program configuration", testing::fake_m4a(3, config_with({0x11, 0x80})),
         "unreadable channel layout"},
        {"eight-channel layout", testing::fake_m4a(3, config_with({0x11, 0xC0})),
         "unreadable channel layout"},
        {"no samples", testing::fake_m4a(0), "no samples"},
    };
    // Offsets into a table box count from its size field: 4 bytes of size, 4 of type and 4 of
    // version and flags come first. In stsz a common sample size follows at 12 and the sample
    // count at 16, so this raises the count and leaves the ten sizes as they are.
    auto sizes_cut = testing::fake_m4a(10);
    put32(sizes_cut, box_offset(sizes_cut, "stsz") + 16, 100000);  // more sizes than the box holds
    cases.push_back({"a damaged size table", sizes_cut, "unreadable samples"});
    auto times_cut = testing::fake_m4a(10);
    // In stts the number of entries is at 12 and the first entry's sample count at 16. The size
    // table still lists 10 samples, so those after the fourth have no time.
    put32(times_cut, box_offset(times_cut, "stts") + 16, 4);  // times for 4 of the 10 samples
    cases.push_back({"a short time table", times_cut, "missing sample"});
    auto moved = testing::fake_m4a(10);
    // In stco the number of offsets is at 12 and the first offset at 16. Only the first chunk of
    // samples is moved.
    put32(moved, box_offset(moved, "stco") + 16, 0x7FFFFFF0);  // the chunk lies past the end
    cases.push_back({"data outside the file", moved, "unreadable sample"});
    {
        // Every chunk of samples starts at the file's first byte: each sample lies in the file, but together
        // they would hold several times its bytes.
        auto overlapping = testing::fake_m4a(200);
        const std::size_t chunks = box_offset(overlapping, "stco");
        // The count at 12 is read again on each pass, which works because the writes begin behind
        // it, at 16.
        for (std::uint32_t i = 0; i < get32(overlapping, chunks + 12); ++i) {
            put32(overlapping, chunks + 16 + 4 * i, 0);
        }
        const std::size_t sizes = box_offset(overlapping, "stsz");
        // A sixtieth of the file for each of 200 samples adds up to about 3.3 times the file,
        // though one such sample is small.
        const auto size = static_cast<std::uint32_t>(overlapping.size() / 60);
        for (std::uint32_t i = 0; i < get32(overlapping, sizes + 16); ++i) {
            put32(overlapping, sizes + 20 + 4 * i, size);
        }
        cases.push_back({"samples sharing their bytes", overlapping, "unreadable sample"});
    }
    auto not_sound = testing::fake_m4a(10);
    // The handler type stands at 16 in hdlr. Naming the track a video track leaves its AAC
    // description in place but makes it no sound track.
    std::memcpy(not_sound.data() + box_offset(not_sound, "hdlr") + 16, "vide", 4);
    cases.push_back({"no sound track", not_sound, "no AAC track"});

    {
        auto writer =
            mp4::Mp4Writer::start(std::make_unique<mp4::MemorySink>(), encoder::m4a_file_type(), 48000);
        // EXPECT rather than ASSERT here, because GoogleTest's fatal assertions can be used only
        // in functions that return void.
        EXPECT_TRUE(writer && writer->add_track(encoder::m4a_track_config(48000, 3)));
        const auto unit = testing::fake_unit(0);
        EXPECT_TRUE(writer->write_sample(1, {0, 1024, 0, true, unit}));
        // The second sample follows on in time and has no bytes. It is written through the writer
        // so that the size table itself records a size of 0, with no damage elsewhere.
        EXPECT_TRUE(writer->write_sample(1, {1024, 1024, 0, true, {}}));
        EXPECT_TRUE(writer->finish());
        // The cast holds because the writer was started with a MemorySink above. The bytes are
        // taken after finish(), which completes the file.
        cases.push_back({"an empty access unit", static_cast<mp4::MemorySink&>(writer->sink()).take_bytes(),
                         "unreadable sample"});
    }

    return cases;
}

TEST(ChunkM4a, NamesWhatIsWrongWithTheFile) {
    for (const DamagedFile& test : files_that_cannot_be_cut()) {
        SCOPED_TRACE(test.name);
        auto chunks = chunk_m4a(test.bytes, 120000, {});
        ASSERT_FALSE(chunks);
        // Kind and text are compared together, so rewording a reason in the chunk reader means
        // changing the table above as well.
        EXPECT_EQ(chunks.error(), AppError(AppError::Kind::AudioInvalid, test.reason));
    }
}

TEST(ReadM4a, ReadsTheFileAndRefusesLinksFoldersAndMissingFiles) {
    testing::TempDir dir;
    const auto bytes = testing::fake_m4a(100);
    const auto path = dir / "audio.m4a";
    testing::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // 1000 ms is 46.875 units, so the cut falls at unit 47 and the 100 units split into 47 and 53.
    const std::vector<std::uint64_t> cuts{1000};
    auto chunks = read_m4a(path, 120000, cuts);
    ASSERT_TRUE(chunks);
    EXPECT_EQ(chunks->size(), 2U);

    // The link points at the good recording read above, so it is refused for being a link and not
    // for what it leads to.
    std::filesystem::create_symlink(path, dir / "link.m4a");
    std::filesystem::create_directory(dir / "folder.m4a");
    const AppError unsupported(AppError::Kind::AudioInvalid, "unsupported file");
    EXPECT_EQ(read_m4a(dir / "link.m4a", 120000, {}).error(), unsupported);
    EXPECT_EQ(read_m4a(dir / "folder.m4a", 120000, {}).error(), unsupported);
    EXPECT_EQ(read_m4a(dir / "missing.m4a", 120000, {}).error(),
              base::app_error_from_io(base::IoErrorKind::NotFound));
}

// The same file with its chunks of samples laid out in the media data last first.
std::vector<std::uint8_t> chunks_laid_out_backwards(std::vector<std::uint8_t> bytes) {
    // Chunks of samples are taken to lie back to back, with the movie box directly behind the last
    // one: a chunk ends where the next starts, and the last ends at moov. At least one chunk is
    // needed, since starts[0] marks the beginning of the media data.
    const std::size_t table = box_offset(bytes, "stco");
    const std::uint32_t count = get32(bytes, table + 12);
    const std::size_t media_end = box_offset(bytes, "moov");
    std::vector<std::uint32_t> starts;
    for (std::uint32_t i = 0; i < count; ++i) {
        starts.push_back(get32(bytes, table + 16 + 4 * i));
    }
    std::vector<std::uint8_t> media;
    std::vector<std::uint32_t> moved(count);
    // Walks from the last chunk to the first; testing before decrementing lets the unsigned index
    // reach 0 without wrapping. With chunks at 40, 100 and 160 and moov at 200, the last moves to
    // 40, the middle one to 80 and the first to 140.
    for (std::uint32_t i = count; i-- > 0;) {
        const std::size_t end = i + 1 < count ? starts[i + 1] : media_end;
        // The new offset has to be taken before the chunk is appended, while media.size() is still
        // the length of what lies in front of it.
        moved[i] = static_cast<std::uint32_t>(starts[0] + media.size());
        media.insert(media.end(), bytes.begin() + starts[i],
                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The rearranged data is exactly as long as before, so it fits in place and moov does not
    // shift. The offset table keeps its order and gets new values; sample order, sizes and times
    // stay as they were.
    std::copy(media.begin(), media.end(), bytes.begin() + starts[0]);
    for (std::uint32_t i = 0; i < count; ++i) {
        put32(bytes, table + 16 + 4 * i, moved[i]);
    }
    return bytes;
}

// Compares index, times and bytes. The sizes are compared first because the loop indexes both
// lists by the length of `a`.
bool same_chunks(const std::vector<AudioChunk>& a, const std::vector<AudioChunk>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].bytes != b[i].bytes || a[i].index != b[i].index || a[i].start_ms != b[i].start_ms ||
            a[i].duration_ms != b[i].duration_ms) {
            return false;
        }
    }
    return true;
}

TEST(ReadM4a, GivesWhatTheChunkReaderGivesOverTheWholeFile) {
    std::vector<DamagedFile> cases = files_that_cannot_be_cut();
    cases.push_back({"a good recording", recording(), ""});
    // Larger than the reader's window, so that it reads behind it.
    cases.push_back({"chunks laid out backwards", chunks_laid_out_backwards(recording()), ""});
    const auto whole = testing::fake_m4a(40);
    // Begins with an empty file and grows by 61 bytes at a time, so the ends fall at many
    // different places in the headers, media data and boxes.
    for (std::size_t size = 0; size < whole.size(); size += 61) {
        cases.push_back({"a cut-off file",
                         std::vector(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), ""});
    }
    testing::TempDir dir;
    const std::vector<std::uint64_t> cuts{50000};
    std::size_t cut = 0;
    for (const DamagedFile& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = dir / "audio.m4a";
        testing::write_file(
            path, std::string_view(reinterpret_cast<const char*>(test.bytes.data()), test.bytes.size()));
        const auto from_file = read_m4a(path, 120000, cuts);
        const auto from_bytes = chunk_m4a(test.bytes, 120000, cuts);
        // A fatal check, since the branches below read a value or an error from both results and
        // need them to be of the same sort.
        ASSERT_EQ(from_file.has_value(), from_bytes.has_value());
        if (from_bytes) {
            EXPECT_TRUE(same_chunks(*from_file, *from_bytes));
            ++cut;
        } else {
            EXPECT_EQ(from_file.error(), from_bytes.error());
        }
    }
    // Both readers refusing everything would also count as agreement. At least the two intact
    // recordings must have been cut.
    EXPECT_GE(cut, 2U);

    // Every access unit survives the backward layout in its place.
    const auto backwards = chunks_laid_out_backwards(recording());
    testing::write_file(dir / "backwards.m4a",
                        std::string_view(reinterpret_cast<const char*>(backwards.data()), backwards.size()));
    const auto chunks = read_m4a(dir / "backwards.m4a", 120000, cuts);
    ASSERT_TRUE(chunks);
    std::uint32_t next = 0;
    for (const AudioChunk& chunk : *chunks) {
        for (const auto& unit : testing::access_units_of(chunk.bytes)) {
            ASSERT_EQ(unit, testing::fake_unit(next)) << next;
            ++next;
        }
    }
    EXPECT_EQ(next, five_minutes);
}

TEST(CutM4aFile, HandsOverTheChunksReadM4aGivesAndStopsAtTheConsumersFailure) {
    testing::TempDir dir;
    const std::vector<std::uint64_t> cuts{50000, 250000};
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } files[] = {{"a good recording", recording()},
                 {"chunks laid out backwards", chunks_laid_out_backwards(recording())}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const auto path = dir / "audio.m4a";
        testing::write_file(
            path, std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
        const auto gathered = read_m4a(path, 120000, cuts);
        ASSERT_TRUE(gathered);
        // The cuts give chunks at 0, 50000, 170000 and 250000 ms: the third comes from the length,
        // counted from the first cut.
        ASSERT_GE(gathered->size(), 4U);

        // Copies, not moves: every chunk after the first is written over the one before it, of another
        // size, in the same buffer.
        std::vector<AudioChunk> copies;
        ASSERT_TRUE(cut_m4a_file(path, 120000, cuts, [&](AudioChunk& chunk) -> base::Status {
            copies.push_back(chunk);
            return {};
        }));
        EXPECT_TRUE(same_chunks(copies, *gathered));

        const AppError refused(AppError::Kind::AudioInvalid, "refused by the consumer");
        std::size_t handed = 0;
        const auto stopped = cut_m4a_file(path, 120000, cuts, [&](AudioChunk&) -> base::Status {
            ++handed;
            // Fails on the second chunk, so that one success comes before it and two chunks are
            // left that must not be handed over.
            return handed == 2 ? base::Status(base::fail(refused)) : base::Status{};
        });
        ASSERT_FALSE(stopped);
        // The consumer's own error has to come back unchanged, not wrapped or replaced by a
        // reading error.
        EXPECT_EQ(stopped.error(), refused);
        EXPECT_EQ(handed, 2U);
    }
}

// One digest of a cut: every chunk's index, times and bytes, in order.
class CutDigest {
public:
    void add(const AudioChunk& chunk) {
        // The line of numbers goes in front of the bytes. With a cut at 50000 the first chunk's
        // line begins "0 0 50005", followed by its byte count. That count fixes where a chunk
        // ends, so moving bytes from one chunk to its neighbour changes the digest.
        const std::string times = std::to_string(chunk.index) + " " + std::to_string(chunk.start_ms) + " " +
                                  std::to_string(chunk.duration_ms) + " " +
                                  std::to_string(chunk.bytes.size()) + "\n";
        digest_.update(times);
        digest_.update(std::span(reinterpret_cast<const char*>(chunk.bytes.data()), chunk.bytes.size()));
        ++count_;
    }
    std::string finish() { return std::to_string(count_) + " chunks " + digest_.finish_hex(); }

private:
    pipeline::Sha256 digest_;
    std::size_t count_ = 0;
};

std::string digest_of(std::span<const std::uint8_t> bytes) {
    return pipeline::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(CutM4aFile, ChunkBytesStayAsTheyWere) {
    // The digests were taken from the chunks as read_m4a cut them when it gathered every chunk in memory; a
    // changed fixture digest means the test files changed, not the cut.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t chunk_ms;
        std::vector<std::uint64_t> cuts;
        // Digest of the source file itself. It is checked first, to tell a changed fixture from a
        // changed cut.
        const char* fixture;
        // What CutDigest::finish() must return. The backward layout has another fixture digest but
        // the same value here, as the layout of the source must not show in the chunks. In the
        // 44.1 kHz case chunks open at 0, 7000, 27000, 47000 and 61000 ms, which makes 5. With
        // one-second chunks the last unit starts at 299,989 ms, so there is no 301st.
        const char* chunks;
    } cases[] = {
        {"five minutes at 48 kHz with two cut points",
         recording(),
         120000,
         {50000, 250000},
         "1e19ca12705b3dcbaa477ec2b3a723093ca5d21d3eadfb32333912aabf829289",
         "4 chunks 87587797eeef7d30ee6583577fc4bfe4c9c4ccc9a6ba59c4c06a209db2787077"},
        {"the same laid out backwards",
         chunks_laid_out_backwards(recording()),
         120000,
         {50000, 250000},
         "96d54733448c78c32b98d9508797a26055169cff2ee782a73e3fc5a81aadd501",
         "4 chunks 87587797eeef7d30ee6583577fc4bfe4c9c4ccc9a6ba59c4c06a209db2787077"},
        {"a chunk a second",
         recording(),
         1000,
         {},
         "1e19ca12705b3dcbaa477ec2b3a723093ca5d21d3eadfb32333912aabf829289",
         "300 chunks e1ed6b31e2e8e9bb7093f3cbe8e0038bb0bdd7120b2a8b2883e7610bb5b406ff"},
        {"44.1 kHz with repeated cut points and one at 0",
         testing::fake_m4a(3000, 44100),
         20000,
         {0, 7000, 7000, 61000},
         "934471fed4671781d738665f44f0b544511c283d9d0cf86b9cebbf40ac5a8204",
         "5 chunks 98281e5de74358577ad9dacc760c78a0d832f323929d02040a6084df71c4f94f"},
        {"a single short chunk",
         testing::fake_m4a(40),
         120000,
         {},
         "39c5ae5a8a96e7e6101ae497931808024b84f88370e717d5791b7ae4ba0cfd29",
         "1 chunks 0f34fe05505bc73c31c5167c0931a00a6aee8bd98e0ca288d28a2a7c15ad2c7e"},
    };
    testing::TempDir dir;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(digest_of(test.bytes), test.fixture);
        const auto path = dir / "audio.m4a";
        testing::write_file(
            path, std::string_view(reinterpret_cast<const char*>(test.bytes.data()), test.bytes.size()));
        CutDigest handed;
        ASSERT_TRUE(cut_m4a_file(path, test.chunk_ms, test.cuts, [&](AudioChunk& chunk) -> base::Status {
            handed.add(chunk);
            return {};
        }));
        EXPECT_EQ(handed.finish(), test.chunks);

        // Cut last first, as a transcriber may ask for them, each chunk is the same and as listed.
        auto planned = M4aChunks::open(path, test.chunk_ms, test.cuts);
        ASSERT_TRUE(planned);
        // The listing describes the chunks before any is cut: index, start and duration are filled
        // in, while `bytes` is empty.
        const std::vector<AudioChunk>& listing = planned->listing();
        std::vector<AudioChunk> cut(listing.size());
        // Counts down to position 0 without wrapping the unsigned index. A cut that relied on the
        // one before it would fail here.
        for (std::size_t position = cut.size(); position-- > 0;) {
            ASSERT_TRUE(planned->cut(position, cut[position]));
            // Cutting puts the bytes into the caller's chunk alone, so the listing does not grow
            // with the audio.
            EXPECT_TRUE(listing[position].bytes.empty());
            EXPECT_EQ(std::tuple(listing[position].index, listing[position].start_ms,
                                 listing[position].duration_ms),
                      std::tuple(cut[position].index, cut[position].start_ms, cut[position].duration_ms));
        }
        CutDigest out_of_order;
        // Although cut in reverse, the chunks stand at their own positions in the vector, so they
        // are digested in recording order and must give the same value.
        for (const AudioChunk& chunk : cut) {
            out_of_order.add(chunk);
        }
        EXPECT_EQ(out_of_order.finish(), test.chunks);

        const auto gathered = read_m4a(path, test.chunk_ms, test.cuts);
        ASSERT_TRUE(gathered);
        CutDigest from_memory;
        for (const AudioChunk& chunk : *gathered) {
            from_memory.add(chunk);
        }
        EXPECT_EQ(from_memory.finish(), test.chunks);
    }
}

TEST(M4aChunksCutToFile, WritesTheBytesCutGivesWhereverTheSourceLies) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t chunk_ms;
        std::vector<std::uint64_t> cuts;
    } cases[] = {
        // Runs of samples far longer than a read window, which go from file to file.
        {"five minutes with two cut points", recording(), 120000, {50000, 250000}},
        // Many short runs, each read through the window.
        {"the same laid out backwards", chunks_laid_out_backwards(recording()), 120000, {50000, 250000}},
        {"a chunk a second", recording(), 1000, {}},
        {"44.1 kHz with a cut at 0", testing::fake_m4a(3000, 44100), 20000, {0, 7000, 61000}},
    };
    testing::TempDir dir;
    // Another file system than the chunks': the kernel will not copy across it, and the bytes go through
    // memory instead.
    const std::filesystem::path elsewhere = "/dev/shm";
    std::vector<std::filesystem::path> sources{dir / "audio.m4a"};
    if (std::filesystem::is_directory(elsewhere)) {
        // This file lies outside the temporary directory, so the process id keeps test runs at the
        // same time from sharing it.
        sources.push_back(elsewhere / ("quorvale-chunk-test-" + std::to_string(::getpid()) + ".m4a"));
    }
    for (const auto& test : cases) {
        for (const auto& path : sources) {
            SCOPED_TRACE(std::string(test.name) + " from " + path.parent_path().string());
            testing::write_file(
                path, std::string_view(reinterpret_cast<const char*>(test.bytes.data()), test.bytes.size()));
            auto chunks = M4aChunks::open(path, test.chunk_ms, test.cuts);
            ASSERT_TRUE(chunks);
            // Reused for all positions, so each cut also has to replace the bytes of the chunk
            // before it.
            AudioChunk chunk;
            for (std::size_t position = 0; position < chunks->listing().size(); ++position) {
                ASSERT_TRUE(chunks->cut(position, chunk));
                const auto target = dir / ("chunk-" + std::to_string(position) + ".m4a");
                // What stood at the path before is replaced whole, however long it was.
                testing::write_file(target, std::string(chunk.bytes.size() + 1000, 'x'));
                ASSERT_TRUE(chunks->cut_to_file(position, target));
                EXPECT_EQ(testing::read_file(target),
                          std::string(reinterpret_cast<const char*>(chunk.bytes.data()), chunk.bytes.size()))
                    << position;
            }
            // TempDir does not clean up in /dev/shm, so the source is removed here; the next case
            // writes it anew.
            std::filesystem::remove(path);
        }
    }
}

TEST(M4aChunksCutToFile, ReplacesALinkWithoutWritingThroughItAndLeavesNoFileOfAFailedCut) {
    testing::TempDir dir;
    const auto path = dir / "audio.m4a";
    testing::write_file(
        path, std::string_view(reinterpret_cast<const char*>(recording().data()), recording().size()));
    auto chunks = M4aChunks::open(path, 120000, {});
    ASSERT_TRUE(chunks);
    // Three chunks, at 0, 120000 and 240000 ms. The positions 0 and 2 used below rest on this.
    ASSERT_EQ(chunks->listing().size(), 3U);

    testing::write_file(dir / "kept.txt", "kept");
    std::filesystem::create_symlink(dir / "kept.txt", dir / "link.m4a");
    ASSERT_TRUE(chunks->cut_to_file(0, dir / "link.m4a"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.m4a"));
    AudioChunk first;
    ASSERT_TRUE(chunks->cut(0, first));
    EXPECT_EQ(testing::read_file(dir / "link.m4a"),
              std::string(reinterpret_cast<const char*>(first.bytes.data()), first.bytes.size()));
    // Writing through the link would have put the chunk into kept.txt; the link itself has to be
    // replaced.
    EXPECT_EQ(testing::read_file(dir / "kept.txt"), "kept");
    EXPECT_EQ(chunks->cut_to_file(0, dir / "missing" / "0.m4a").error(),
              base::app_error_from_io(base::IoErrorKind::NotFound));

    // The recording loses its last chunk's samples after it was opened: that chunk cannot be read, and
    // the one before it still can.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 4);
    EXPECT_EQ(chunks->cut_to_file(2, dir / "2.m4a").error(),
              base::app_error_from_io(base::IoErrorKind::UnexpectedEof));
    EXPECT_FALSE(std::filesystem::exists(dir / "2.m4a"));
    EXPECT_TRUE(chunks->cut_to_file(0, dir / "0.m4a"));
}

// Reads from bytes in memory and counts what was read.
struct CountingReader {
    std::span<const std::uint8_t> file;
    std::uint64_t read = 0;

    ReadAt reader() {
        return [this](std::uint64_t offset, std::span<std::uint8_t> into) -> base::Status {
            // Comparing the offset first makes the subtraction valid, and avoids the overflow that
            // offset + into.size() could run into. Reads past the end give the error of a
            // truncated file, and only completed reads are counted.
            if (offset > file.size() || into.size() > file.size() - offset) {
                return base::fail(base::app_error_from_io(base::IoErrorKind::UnexpectedEof));
            }
            std::memcpy(into.data(), file.data() + offset, into.size());
            read += into.size();
            return {};
        };
    }
};

// Reduces the chunk reader's result to success or its error, so that it can be compared directly
// with the status of check_m4a_cuttable_in.
base::Status cut_verdict(std::span<const std::uint8_t> bytes) {
    auto chunks = chunk_m4a(bytes, 120000, {});
    if (!chunks) {
        return std::unexpected(chunks.error());
    }
    return {};
}

TEST(CheckM4aCuttable, GivesTheChunkReadersVerdictWithoutReadingTheMediaData) {
    std::vector<DamagedFile> cases = files_that_cannot_be_cut();
    cases.push_back({"a good recording", recording(), ""});
    cases.push_back({"stray bytes after the last box", recording(), ""});
    // Three bytes are too few for another box header, which takes at least 8. Whatever the chunk
    // reader makes of them, the check must do the same.
    cases.back().bytes.insert(cases.back().bytes.end(), {0, 0, 0});
    for (const DamagedFile& test : cases) {
        SCOPED_TRACE(test.name);
        CountingReader source{test.bytes};
        EXPECT_EQ(check_m4a_cuttable_in(source.reader(), test.bytes.size()), cut_verdict(test.bytes));
    }

    // Of five minutes of audio only the headers and the movie box are read.
    const auto& bytes = recording();
    CountingReader source{bytes};
    ASSERT_TRUE(check_m4a_cuttable_in(source.reader(), bytes.size()));
    // The audio makes up most of the file, so a check that went through the samples would exceed a
    // quarter of it.
    EXPECT_LT(source.read, bytes.size() / 4);
}

TEST(CheckM4aCuttable, AgreesWithTheChunkReaderOnDamagedFiles) {
    const auto whole = testing::fake_m4a(40);
    std::size_t refused = 0;
    // Compares both verdicts for one input, error included, and counts the refusals for the check
    // at the end.
    const auto agree = [&](std::span<const std::uint8_t> bytes) {
        CountingReader source{bytes};
        const auto verdict = cut_verdict(bytes);
        refused += verdict ? 0 : 1;
        EXPECT_EQ(check_m4a_cuttable_in(source.reader(), bytes.size()), verdict);
    };
    for (std::size_t size = 0; size <= whole.size(); size += 7) {
        SCOPED_TRACE(size);
        agree(std::span(whole.data(), size));
    }
    // Every byte of the boxes (the media data before them is left alone) set to a few values.
    const std::size_t boxes = box_offset(whole, "moov") - 8;
    // Goes through bytes 0 to 31 at the front of the file, then jumps from 31 to `boxes` and runs
    // to the end, which keeps the number of cases down.
    for (std::size_t at = 0; at < whole.size(); at = at + 1 == 32 ? boxes : at + 1) {
        for (std::uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
            SCOPED_TRACE(::testing::Message() << at << " = " << int{value});
            // A fresh copy for each value, so that exactly one byte differs from the intact file
            // at a time.
            auto damaged = whole;
            damaged[at] = value;
            agree(damaged);
        }
    }
    // Shows that the damage had an effect: if nearly all inputs were still accepted, agreement
    // would say little about the refusals.
    EXPECT_GT(refused, 100U);
}

TEST(CheckM4aCuttable, RefusesWhatReadM4aRefusesAndBoundsWhatItReads) {
    testing::TempDir dir;
    const auto bytes = testing::fake_m4a(100);
    const auto path = dir / "audio.m4a";
    testing::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(check_m4a_cuttable(path));

    std::filesystem::create_symlink(path, dir / "link.m4a");
    std::filesystem::create_directory(dir / "folder.m4a");
    const AppError unsupported(AppError::Kind::AudioInvalid, "unsupported file");
    EXPECT_EQ(check_m4a_cuttable(dir / "link.m4a").error(), unsupported);
    EXPECT_EQ(check_m4a_cuttable(dir / "folder.m4a").error(), unsupported);
    EXPECT_EQ(check_m4a_cuttable(dir / "missing.m4a").error(),
              base::app_error_from_io(base::IoErrorKind::NotFound));

    // A file larger than the chunk reader takes, and a movie box past the bound, are never read.
    CountingReader nothing{{}};
    // The reader has no bytes behind it, so an attempt to fetch some would end in an
    // unexpected-end error. Getting "unsupported file" shows that the size is judged first.
    EXPECT_EQ(check_m4a_cuttable_in(nothing.reader(), storage::audio_cap + 1).error(), unsupported);
    // A lone moov header that claims 0x05000008 bytes: 80 MiB of content and 8 of header. The file
    // size passed below is the same number, so the box fits its file and is refused for its length
    // alone.
    std::vector<std::uint8_t> huge_moov{0x05, 0x00, 0x00, 0x08, 'm', 'o', 'o', 'v'};
    // Leaves room for a 16-byte header read, the length of an MP4 header with a 64-bit size.
    // Reading on into the claimed content would fail with another error.
    huge_moov.resize(16);
    CountingReader header{huge_moov};
    EXPECT_EQ(check_m4a_cuttable_in(header.reader(), 0x05000008).error(), unsupported);
    EXPECT_LE(header.read, 16U);
}

}  // namespace
}  // namespace quorvale::audio
