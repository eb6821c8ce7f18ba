/*
 * Checks the M4A readers, which cut a file into chunks or decode it to 16 kHz mono, against ffmpeg
 * in both directions. Chunks cut from the project's own recording are handed to ffprobe, and files
 * made by ffmpeg are handed to the readers. These bring in layouts such as stereo, a video track
 * beside the sound, and the movie box in front.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/chunk.hpp"
#include "audio/decode.hpp"
#include "support/ffprobe.hpp"
#include "support/m4a_files.hpp"
#include "support/run_program.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

class M4aReaders : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::program_available("ffprobe") || !testing::program_available("ffmpeg")) {
            GTEST_SKIP() << "ffprobe and ffmpeg are needed (scripts/setup installs them)";
        }
    }

    // A file made by ffmpeg from lavfi sources with the given output options.
    std::filesystem::path make(const std::string& name, const std::vector<std::string>& arguments) {
        const auto path = dir_ / name;
        // Keeps ffmpeg from waiting on standard input and lets it overwrite an existing file, so a
        // run can't stop to ask.
        std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The output path comes last because ffmpeg applies options to the file that follows them.
        argv.push_back(path.string());
        const auto result = testing::run_program(argv);
        // Shows ffmpeg's own error text, and the test goes on with a path that may not exist.
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return path;
    }

    testing::TempDir dir_;
};

TEST_F(M4aReaders, EveryChunkIsAnM4aThatFfprobeReads) {
    const auto input = testing::chirp(200, 2000, 0.5, 48000, 10 * 48000);
    const auto bytes = testing::encode_m4a(dir_ / "audio.m4a", input);
    // Cuts in milliseconds. Ten seconds are far below the limit of 120000 ms, so only these two
    // cuts divide the file, into three chunks.
    const std::vector<std::uint64_t> cuts{3000, 7000};
    auto chunks = chunk_m4a(bytes, 120000, cuts);
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 3U);
    for (const AudioChunk& chunk : *chunks) {
        SCOPED_TRACE(chunk.index);
        const auto path = dir_ / ("chunk" + std::to_string(chunk.index) + ".m4a");
        testing::write_file(
            path, std::string_view(reinterpret_cast<const char*>(chunk.bytes.data()), chunk.bytes.size()));
        // Counted from the chunk itself, since cuts fall on whole access units and the exact
        // number isn't known in advance.
        const auto units = testing::access_units_of(chunk.bytes).size();
        const auto probe = testing::ffprobe(path);
        ASSERT_TRUE(probe.is_object());
        ASSERT_EQ(probe["streams"].size(), 1U);
        const auto& stream = probe["streams"][0];
        EXPECT_EQ(stream["codec_name"], "aac");
        EXPECT_EQ(stream["profile"], "LC");
        EXPECT_EQ(stream["channels"], 1);
        EXPECT_EQ(stream["sample_rate"], "48000");
        // Each chunk's time starts at zero again, wherever it lay in the recording.
        EXPECT_EQ(stream["start_time"], "0.000000");
        EXPECT_EQ(stream["nb_read_frames"], std::to_string(units));
        // Each unit holds 1024 samples, so 100 units would last 102400 / 48000 = 2.133 seconds.
        EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), units * 1024 / 48000.0, 1e-3);
        EXPECT_EQ(probe["format"]["tags"]["major_brand"], "M4A ");
        EXPECT_EQ(probe["format"]["tags"]["compatible_brands"], "M4A mp42isom");
        EXPECT_EQ(testing::ffmpeg_decode_errors(path), "");
    }
}

TEST_F(M4aReaders, MixesAStereoTrackDownToMono) {
    // Left a sine of amplitude 0.5, right silent: the mono mix has half the amplitude.
    const auto path = make("stereo.m4a", {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0:s=44100:d=2",
                                          "-c:a", "aac", "-b:a", "192k"});
    const auto bytes = testing::file_bytes(path);
    auto output = decode_m4a_to_pcm16k(bytes);
    ASSERT_TRUE(output) << output.error().text();
    // The decoded length may differ by the codec's padding; 2048 samples are 128 ms at 16 kHz.
    EXPECT_NEAR(static_cast<double>(output->size()), 2 * 16000.0, 2048);
    // Leaves out the first and last quarter of a second, where the encoder's edges could give a
    // false peak.
    const float peak = *std::max_element(output->begin() + 4000, output->end() - 4000);
    EXPECT_NEAR(peak, 0.25, 0.03);
    auto chunks = chunk_m4a(bytes, 1000, {});
    ASSERT_TRUE(chunks);
    // Two seconds with a limit of 1000 ms can't fit in one chunk. The exact number depends on the
    // encoder's padding, so only a lower bound is checked.
    EXPECT_GE(chunks->size(), 2U);
}

TEST_F(M4aReaders, PicksTheSoundTrackBesideVideoAndRefusesVideoAlone) {
    const auto both = make("both.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=5:duration=2", "-f",
                                        "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                        "-c:v", "mpeg4", "-c:a", "aac", "-ac", "1", "-shortest"});
    const auto bytes = testing::file_bytes(both);
    auto chunks = chunk_m4a(bytes, 120000, {});
    ASSERT_TRUE(chunks) << chunks.error().text();
    ASSERT_EQ(chunks->size(), 1U);
    // The chunk's length comes from the sound track, which is the second track in this file.
    EXPECT_NEAR(static_cast<double>((*chunks)[0].duration_ms), 2000.0, 100.0);
    auto output = decode_m4a_to_pcm16k(bytes);
    ASSERT_TRUE(output);
    EXPECT_NEAR(static_cast<double>(output->size()), 2 * 16000.0, 2048);

    const auto video =
        make("video.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=5:duration=1", "-c:v", "mpeg4"});
    const AppError no_track(AppError::Kind::AudioInvalid, "no AAC track");
    // Chunking and decoding must refuse the file with the same error, so callers can treat both
    // alike.
    EXPECT_EQ(read_m4a(video, 120000, {}).error(), no_track);
    EXPECT_EQ(decode_m4a_to_pcm16k(testing::file_bytes(video)).error(), no_track);
}

TEST_F(M4aReaders, ReadsAFileWithTheMovieBoxFirst) {
    // The faststart flag puts the movie box before the media data, so a reader that expects the
    // data first would fail.
    const auto path =
        make("faststart.m4a", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=16000:duration=3", "-c:a",
                               "aac", "-movflags", "+faststart"});
    auto chunks = read_m4a(path, 1000, {});
    ASSERT_TRUE(chunks) << chunks.error().text();
    // Three seconds and the encoder's priming unit, cut every second.
    ASSERT_EQ(chunks->size(), 4U);
    for (std::size_t i = 0; i < 3; ++i) {
        // Chunks end on whole units, so a length may miss the second by up to one unit, 64 ms.
        EXPECT_NEAR(static_cast<double>((*chunks)[i].duration_ms), 1000.0, 64.0);
    }
    auto output = decode_m4a_to_pcm16k(testing::file_bytes(path));
    ASSERT_TRUE(output);
    EXPECT_NEAR(static_cast<double>(output->size()), 3 * 16000.0, 2048);
}

}  // namespace
}  // namespace quorvale::audio
