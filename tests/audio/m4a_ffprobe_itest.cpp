/*
 * Writes AAC files at several rates and lengths and has ffprobe and ffmpeg, which share no code
 * with the writer's own container handling, confirm them. Each case pushes a chirp in uneven
 * buffers, finishes the file, and compares the codec, rate, unit count, duration and brands that
 * ffprobe reports. A full decode must then give no error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/encoder/aac_m4a_writer.hpp"
#include "support/ffprobe.hpp"
#include "support/run_program.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio::encoder {
namespace {

class M4aFfprobe : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the tools there is nothing to compare with, so the tests are skipped and not
        // failed.
        if (!testing::program_available("ffprobe") || !testing::program_available("ffmpeg")) {
            GTEST_SKIP() << "ffprobe and ffmpeg are needed (scripts/setup installs them)";
        }
    }
    testing::TempDir dir_;
};

TEST_F(M4aFfprobe, ReadsEveryWrittenFileAsOneAacLcMonoTrack) {
    struct Case {
        std::uint32_t rate;
        std::size_t samples;
    };
    // Includes a file with no samples at all and one of 1000, less than a single block of 1024.
    for (const Case& test : {Case{48000, 48000 * 3}, Case{44100, 1000}, Case{16000, 16000 * 2}, Case{8000, 0},
                             Case{96000, 96000}, Case{22050, 22050}}) {
        SCOPED_TRACE(test.rate);
        const auto path = dir_ / ("r" + std::to_string(test.rate) + ".m4a");
        auto writer = aac_writer_open(path, test.rate, 1);
        ASSERT_TRUE(writer);
        const auto input = testing::chirp(100, 3000, 0.5, test.rate, test.samples);
        // Buffers of an odd length, as capture delivers them.
        for (std::size_t at = 0; at < input.size(); at += 777) {
            ASSERT_TRUE(
                (*writer)->push(std::span(input).subspan(at, std::min<std::size_t>(777, input.size() - at))));
        }
        // Finishing reports the samples pushed, without the padding and silence added to the file.
        // The file must be finished before ffprobe reads it.
        ASSERT_EQ((*writer)->finish(), test.samples);

        const auto probe = testing::ffprobe(path);
        ASSERT_TRUE(probe.is_object()) << "ffprobe could not read the file";
        ASSERT_EQ(probe["streams"].size(), 1U);
        const auto& stream = probe["streams"][0];
        EXPECT_EQ(stream["codec_name"], "aac");
        EXPECT_EQ(stream["profile"], "LC");
        EXPECT_EQ(stream["codec_tag_string"], "mp4a");
        EXPECT_EQ(stream["channels"], 1);
        EXPECT_EQ(stream["sample_rate"], std::to_string(test.rate));
        // Ticks are samples, which is what lets the duration below be checked as a whole number.
        EXPECT_EQ(stream["time_base"], "1/" + std::to_string(test.rate));
        // Pushed blocks, two silent ones and the codec's priming unit, 1024 samples each.
        const std::size_t units = (test.samples + 1023) / 1024 + 3;
        EXPECT_EQ(stream["nb_frames"], std::to_string(units));
        // The first count comes from the file's tables and this one from reading the frames, so a
        // table that disagrees with the data fails.
        EXPECT_EQ(stream["nb_read_frames"], std::to_string(units));
        // The duration covers all units, padding included: 1000 samples give 4 * 1024 = 4096
        // ticks.
        EXPECT_EQ(stream["duration_ts"], units * 1024);
        EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), units * 1024.0 / test.rate, 1e-3);
        EXPECT_EQ(stream["tags"]["language"], "und");
        const auto& format = probe["format"];
        EXPECT_EQ(format["tags"]["major_brand"], "M4A ");
        EXPECT_EQ(format["tags"]["minor_version"], "512");
        EXPECT_EQ(format["tags"]["compatible_brands"], "M4A mp42isom");
        EXPECT_EQ(testing::ffmpeg_decode_errors(path), "");
    }
}

}  // namespace
}  // namespace quorvale::audio::encoder
