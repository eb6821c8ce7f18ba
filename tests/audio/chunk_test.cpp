#include "audio/chunk.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "audio/aac_config.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/reader.hpp"
#include "audio/mp4/writer.hpp"
#include "support/m4a_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio {
namespace {

using app::AppError;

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
    return (ms * 48 + 1023) / 1024;
}
std::uint64_t ms_of_unit(std::uint64_t unit) {
    return unit * 1024 * 1000 / 48000;
}

const std::vector<std::uint8_t>& recording() {
    static const auto bytes = testing::fake_m4a(five_minutes);
    return bytes;
}

TEST(ChunkM4a, CutsEveryChunkLengthAndAtEachCutPoint) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> cuts;
        std::vector<std::uint64_t> boundaries;  // ms where chunks after the first start
    };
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
        EXPECT_EQ(track.audio->es->decoder_specific_info, (std::vector<std::uint8_t>{0x11, 0x88}));
        // No gap and no overlap with the chunk before.
        EXPECT_EQ(chunk.start_ms, ms_of_unit(next));
        EXPECT_GE(chunk.start_ms, end_ms > 0 ? end_ms - 1 : 0);
        mp4::SampleReader reader(track, chunk.bytes);
        const std::uint32_t count = *track.sample_count();
        for (std::uint32_t n = 1; n <= count; ++n, ++next) {
            auto sample = reader.read(n);
            ASSERT_TRUE(sample && *sample);
            EXPECT_EQ((*sample)->start_time, 1024ULL * (n - 1));
            const auto expected = testing::fake_unit(next);
            ASSERT_TRUE(std::equal((*sample)->bytes.begin(), (*sample)->bytes.end(), expected.begin(),
                                   expected.end()))
                << "unit " << next;
        }
        EXPECT_EQ(chunk.duration_ms, std::uint64_t{count} * 1024 * 1000 / 48000);
        end_ms = chunk.start_ms + chunk.duration_ms;
    }
    EXPECT_EQ(next, five_minutes);
}

TEST(ChunkM4a, AUnitOpensAChunkOnceItsMillisecondReachesTheLength) {
    // Unit 5625 starts at 5,760,000 units = 120,000 ms; unit 5624 at 119,978 ms.
    const auto bytes = testing::fake_m4a(5700);
    auto chunks = chunk_m4a(bytes, 120000, {});
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 2U);
    EXPECT_EQ((*chunks)[1].start_ms, 120000U);
    EXPECT_EQ(testing::access_units_of((*chunks)[0].bytes).size(), 5625U);
}

TEST(ChunkM4a, ShortRecordingsAndZeroLength) {
    const auto bytes = testing::fake_m4a(40);
    auto whole = chunk_m4a(bytes, 120000, {});
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 1U);
    EXPECT_EQ((*whole)[0].start_ms, 0U);
    EXPECT_EQ((*whole)[0].duration_ms, 40U * 1024 * 1000 / 48000);

    // A length of 0 counts as 1 ms: every access unit is a chunk of its own.
    auto single = chunk_m4a(bytes, 0, {});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size(), 40U);
}

std::size_t box_offset(const std::vector<std::uint8_t>& bytes, const char* type) {
    for (std::size_t at = 4; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, type, 4) == 0) {
            return at - 4;
        }
    }
    throw std::runtime_error("no such box");
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

mp4::AacTrackConfig config_with(std::vector<std::uint8_t> specific) {
    auto config = encoder::m4a_track_config(48000, 3);
    config.audio_specific_config = std::move(specific);
    return config;
}

TEST(ChunkM4a, NamesWhatIsWrongWithTheFile) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases = {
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
    auto sizes_cut = testing::fake_m4a(10);
    put32(sizes_cut, box_offset(sizes_cut, "stsz") + 16, 100000);  // more sizes than the box holds
    cases.push_back({"a damaged size table", sizes_cut, "unreadable samples"});
    auto times_cut = testing::fake_m4a(10);
    put32(times_cut, box_offset(times_cut, "stts") + 16, 4);  // times for 4 of the 10 samples
    cases.push_back({"a short time table", times_cut, "missing sample"});
    auto moved = testing::fake_m4a(10);
    put32(moved, box_offset(moved, "stco") + 16, 0x7FFFFFF0);  // the chunk lies past the end
    cases.push_back({"data outside the file", moved, "unreadable sample"});
    auto not_sound = testing::fake_m4a(10);
    std::memcpy(not_sound.data() + box_offset(not_sound, "hdlr") + 16, "vide", 4);
    cases.push_back({"no sound track", not_sound, "no AAC track"});

    {
        auto writer =
            mp4::Mp4Writer::start(std::make_unique<mp4::MemorySink>(), encoder::m4a_file_type(), 48000);
        ASSERT_TRUE(writer && writer->add_track(encoder::m4a_track_config(48000, 3)));
        const auto unit = testing::fake_unit(0);
        ASSERT_TRUE(writer->write_sample(1, {0, 1024, 0, true, unit}));
        ASSERT_TRUE(writer->write_sample(1, {1024, 1024, 0, true, {}}));
        ASSERT_TRUE(writer->finish());
        cases.push_back({"an empty access unit", static_cast<mp4::MemorySink&>(writer->sink()).take_bytes(),
                         "unreadable sample"});
    }

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto chunks = chunk_m4a(test.bytes, 120000, {});
        ASSERT_FALSE(chunks);
        EXPECT_EQ(chunks.error(), AppError(AppError::Kind::AudioInvalid, test.reason));
    }
}

TEST(ReadM4a, ReadsTheFileAndRefusesLinksFoldersAndMissingFiles) {
    testing::TempDir dir;
    const auto bytes = testing::fake_m4a(100);
    const auto path = dir / "audio.m4a";
    testing::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::vector<std::uint64_t> cuts{1000};
    auto chunks = read_m4a(path, 120000, cuts);
    ASSERT_TRUE(chunks);
    EXPECT_EQ(chunks->size(), 2U);

    std::filesystem::create_symlink(path, dir / "link.m4a");
    std::filesystem::create_directory(dir / "folder.m4a");
    const AppError unsupported(AppError::Kind::AudioInvalid, "unsupported file");
    EXPECT_EQ(read_m4a(dir / "link.m4a", 120000, {}).error(), unsupported);
    EXPECT_EQ(read_m4a(dir / "folder.m4a", 120000, {}).error(), unsupported);
    EXPECT_EQ(read_m4a(dir / "missing.m4a", 120000, {}).error(), app::io_error("NotFound"));
}

}  // namespace
}  // namespace quorvale::audio
