/*
 * Converts real audio files to mono M4A and judges the outcome by reading the written file back.
 * The fixture opens a source with its extension as a hint, runs the conversion into one target
 * path, then takes the rate from the file's track and the sound from a fresh decode at 16 kHz.
 * Further tests cover refused inputs, the length cap, and encoders that fail at setup or midway.
 * Since the target path is shared within a test, it is removed between successful conversions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/decode.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/import_decode/conversion.hpp"
#include "audio/mp4/reader.hpp"
#include "support/audio_fixtures.hpp"
#include "support/m4a_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio::import_decode {
namespace {

namespace fs = std::filesystem;
using base::AppError;

// What one conversion produced, seen from the return value, the container and the decoded sound,
// so that a mistake in one can't hide behind another.
struct Converted {
    // The count the conversion reported, at the rate of the written file and not at 16 kHz.
    std::uint64_t samples = 0;
    // The timescale of the written track, or 0 if the file could not be read as a movie.
    std::uint32_t rate = 0;
    std::vector<float> at_16k;  // the written file decoded again
};

class ImportDecoding : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::AudioFixtures::tools_available()) {
            GTEST_SKIP() << "ffmpeg, sox and espeak-ng are needed (scripts/setup installs them)";
        }
    }

    static std::optional<std::string_view> hint_of(const fs::path& path) {
        // The returned view points into this string, so it must outlive the call. The next call on
        // the same thread overwrites it, so a view is good only until then.
        static thread_local std::string extension;
        // Drops the leading dot: "a.mp3" gives "mp3". The path must have an extension, as
        // substr(1) throws on an empty string.
        extension = path.extension().string().substr(1);
        return extension;
    }

    // A failure to open and a failure to convert come back through the same result, so the refusal
    // tests need not know which step refused.
    base::Result<std::uint64_t> convert(const fs::path& source,
                                        std::uint64_t limit_seconds = max_output_seconds) {
        auto file = AudioFile::open(source, hint_of(source));
        if (!file) {
            return std::unexpected(file.error());
        }
        return convert_to_m4a(*file, target_, encoder::aac_writer_open, limit_seconds);
    }

    Converted converted(const fs::path& source) {
        auto samples = convert(source);
        // Expectations here don't end the helper, so the values returned below have fallbacks: a
        // failed conversion yields zeros and no sound, and the test reports more than its first
        // failure.
        EXPECT_TRUE(samples) << samples.error().diagnostic();
        const auto bytes = testing::file_bytes(target_);
        auto movie = mp4::read_movie(bytes);
        EXPECT_TRUE(movie && movie->tracks.size() == 1);
        auto decoded = decode_m4a_to_pcm16k(bytes);
        EXPECT_TRUE(decoded);
        // Leaves the path free for the next conversion in the same test.
        fs::remove(target_);
        return {samples.value_or(0), movie ? movie->tracks.front().timescale : 0,
                decoded.value_or(std::vector<float>{})};
    }

    // Must be declared first: the fixtures and the target path below are initialised from it.
    testing::TempDir dir_;
    testing::AudioFixtures fixtures_{dir_.path()};
    fs::path target_ = dir_ / "audio.m4a.partial";
};

TEST_F(ImportDecoding, AStereoMp3BecomesMonoAtItsOwnRateWithEachSampleTheMeanOfBoth) {
    const Converted out = converted(fixtures_.mp3_stereo_44k());
    EXPECT_EQ(out.rate, 44100U);
    EXPECT_NEAR(static_cast<double>(out.samples), 1.5 * 44100, 1200);
    // Left 0.6 and right 0.2 in phase: the mean has amplitude 0.4.
    ASSERT_GT(out.at_16k.size(), 16000U);
    // Skips a quarter of a second at each end (4000 samples at 16 kHz), where the codecs may ring
    // or fade. The size check above keeps the trimmed range from being empty.
    const float peak = *std::max_element(out.at_16k.begin() + 4000, out.at_16k.end() - 4000);
    EXPECT_NEAR(peak, 0.4, 0.03);
}

TEST_F(ImportDecoding, EachFormatIsWrittenAtTheEncodersRateNearestItsOwn) {
    struct Case {
        const char* name;
        fs::path source;
        std::uint32_t rate;
        double seconds;
    };
    // 8000 Hz and 96000 Hz both end up at 48000 Hz, while 22050 Hz and 32000 Hz are kept. A length
    // of 0 stands for the measured length of the speech recording.
    const Case cases[] = {
        {"WAV at 8000 Hz", fixtures_.wav_speech_8k(), 48000, 0},
        {"WAV at 22050 Hz", fixtures_.wav_speech_22k(), 22050, 0},
        {"FLAC at 96000 Hz", fixtures_.flac_96k(), 48000, 1.0},
        {"Ogg Vorbis at 48000 Hz", fixtures_.ogg_vorbis(), 48000, 1.5},
        {"MPEG-4 with a video track first", fixtures_.video_then_audio_mp4(), 32000, 1.0},
    };
    // Speech has no fixed length, so it is measured once, on the 22050 Hz file, and used for the
    // 8000 Hz one too.
    const double speech_seconds = testing::duration_seconds(fixtures_.wav_speech_22k());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Converted out = converted(test.source);
        EXPECT_EQ(out.rate, test.rate);
        const double seconds = test.seconds == 0 ? speech_seconds : test.seconds;
        // Samples over rate gives seconds, so a file written with the wrong number of samples for
        // its rate fails here: at 48000 Hz the tolerance is 2400 samples.
        EXPECT_NEAR(static_cast<double>(out.samples) / test.rate, seconds, 0.05);
        const float peak = *std::max_element(out.at_16k.begin(), out.at_16k.end());
        // The length alone would also be right for silence; this shows that sound came through.
        EXPECT_GT(peak, 0.1F);
    }
}

TEST_F(ImportDecoding, DamageInsideOrAtTheEndLosesOnlyWhatIsDamaged) {
    const Converted damaged = converted(fixtures_.mp3_damaged_packet());
    // The length stays near three seconds despite the damaged packet, so decoding goes on after it
    // and doesn't stop there.
    EXPECT_NEAR(static_cast<double>(damaged.samples) / 44100, 3.0, 0.1);
    const Converted truncated = converted(fixtures_.mp3_truncated_tail());
    EXPECT_NEAR(static_cast<double>(truncated.samples) / 44100, 2.0, 0.1);
}

TEST_F(ImportDecoding, AStreamThatChangesItsRateKeepsItsLength) {
    // Three seconds at 44100 Hz then one at 22050 Hz: all four are written at 44100 Hz.
    const Converted out = converted(fixtures_.mp3_changing_format());
    EXPECT_EQ(out.rate, 44100U);
    EXPECT_NEAR(static_cast<double>(out.samples) / 44100, 4.0, 0.1);
    // The second half still sounds at 440 Hz: it is no octave lower than the first.
    const auto zero_crossings = [](std::span<const float> part) {
        int count = 0;
        for (std::size_t i = 1; i < part.size(); ++i) {
            // Counts sign changes between neighbours; zero counts as positive, so touching zero
            // from above adds nothing.
            count += (part[i - 1] < 0) != (part[i] < 0) ? 1 : 0;
        }
        return count;
    };
    const std::span<const float> all(out.at_16k);
    // The later window ends at sample 60000, so the decoded sound must reach past it before
    // subspan may be called.
    ASSERT_GT(all.size(), 62000U);
    // Half a second starting at 1.0 s, inside the 44100 Hz part. At 440 Hz a sine changes sign 880
    // times a second, so about 440 crossings are expected.
    const int first = zero_crossings(all.subspan(16000, 8000));
    // Half a second starting at 3.25 s, inside the last second, which was stored at 22050 Hz.
    // Samples taken over without resampling would sound at another pitch and shift this count far
    // beyond the tenth allowed below.
    const int second = zero_crossings(all.subspan(52000, 8000));
    EXPECT_NEAR(second, first, first / 10);
}

TEST_F(ImportDecoding, RefusesWhatCannotBeConvertedWithItsMessage) {
    struct Case {
        const char* name;
        fs::path source;
        AppError error;
    };
    const Case cases[] = {
        {"text under an audio name", fixtures_.text_named_mp3(),
         AppError(AppError::Kind::ImportFailed, "Quorvale can't read this file")},
        {"a header without samples", fixtures_.wav_without_audio(),
         AppError(AppError::Kind::ImportFailed, "The file has no audio in it")},
        {"a rate the resampler refuses", fixtures_.wav_7k(),
         AppError(AppError::Kind::AudioInvalid, "sample rate 7000 is out of range")},
        {"video only",
         fixtures_.ffmpeg("video.mp4",
                          {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=5:duration=1", "-c:v", "mpeg4"}),
         AppError(AppError::Kind::ImportFailed, "The file has no audio track")},
        {"a missing file", dir_ / "gone.mp3", base::app_error_from_io(base::IoErrorKind::NotFound)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto samples = convert(test.source);
        ASSERT_FALSE(samples);
        // Compares the whole error, kind and message, since the message differs between refusals
        // of the same kind.
        EXPECT_EQ(samples.error(), test.error);
    }
}

TEST_F(ImportDecoding, TheLengthCapCountsOutputSamplesAtTheTargetRate) {
    // Exactly one second at 48000 Hz passes a one-second cap; a little more does not.
    const fs::path exact = dir_ / "exact.wav";
    const fs::path longer = dir_ / "longer.wav";
    // Writes into the same directory as the fixture, so the two files appear under the paths
    // above.
    testing::AudioFixtures tools(dir_.path());
    tools.ffmpeg("exact.wav", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1"});
    tools.ffmpeg("longer.wav", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1.1"});
    // The cap is in seconds and is compared with output samples: 1 * 48000 is still allowed, while
    // 1.1 seconds gives 52800 and is refused.
    auto fits = convert(exact, 1);
    ASSERT_TRUE(fits) << fits.error().diagnostic();
    fs::remove(target_);
    // The message is fixed text and names twelve hours even though this cap is one second.
    EXPECT_EQ(convert(longer, 1).error(), AppError(AppError::Kind::ImportFailed, "Longer than 12 hours"));
}

TEST_F(ImportDecoding, EncoderErrorsPassThroughAndTheDecodabilityTestOnlyOpensADecoder) {
    const fs::path source = fixtures_.wav_speech_22k();
    auto file = AudioFile::open(source, "wav");
    ASSERT_TRUE(file);
    const AppError refused(AppError::Kind::Encoder, "AAC encoder failed: setup");
    // Fails before any sample is encoded, and checks on the way that the encoder is asked for the
    // source's own rate and one channel.
    const encoder::EncoderFactory failing =
        [&](const fs::path&, std::uint32_t rate,
            std::uint16_t channels) -> base::Result<std::unique_ptr<encoder::AudioEncoder>> {
        EXPECT_EQ(rate, 22050U);
        EXPECT_EQ(channels, 1U);
        return base::fail(refused);
    };
    EXPECT_EQ(convert_to_m4a(*file, target_, failing).error(), refused);

    // A newly opened file, so the check doesn't depend on how far the failed conversion had read
    // the first one.
    auto again = AudioFile::open(source, "wav");
    ASSERT_TRUE(again);
    EXPECT_TRUE(check_decodable(*again));
    auto video = AudioFile::open(
        fixtures_.ffmpeg("video.mp4",
                         {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=5:duration=1", "-c:v", "mpeg4"}),
        "mp4");
    // Opening succeeds for a file with only video; the missing audio track is reported by the
    // decodability check.
    ASSERT_TRUE(video);
    EXPECT_EQ(
        check_decodable(*video),
        base::Status(std::unexpected(AppError(AppError::Kind::ImportFailed, "The file has no audio track"))));
}

// An encoder that takes some samples and then fails, as a full disk makes it fail.
class EncoderThatFails : public encoder::AudioEncoder {
public:
    explicit EncoderThatFails(std::uint64_t takes) : takes_(takes) {}
    base::Status push(std::span<const float> samples) override {
        // Refuses the whole block that would pass the limit and keeps the count unchanged. With a
        // limit of 0 the first block that isn't empty fails; a total exactly at the limit is still
        // taken.
        if (pushed_ + samples.size() > takes_) {
            return base::fail(AppError::Kind::Encoder, "AAC encoder failed: encode");
        }
        pushed_ += samples.size();
        return {};
    }
    base::Result<std::uint64_t> finish() override { return pushed_; }

private:
    std::uint64_t takes_;
    std::uint64_t pushed_ = 0;
};

TEST_F(ImportDecoding, AnEncoderFailingMidwayEndsTheConversionWithItsFailure) {
    // A minute at 48000 Hz is far more than the decoding runs ahead of the encoder: it is still decoding,
    // and waiting for room, when the encoder fails, at once or after a few blocks.
    const fs::path source = dir_ / "minute.wav";
    testing::AudioFixtures(dir_.path())
        .ffmpeg("minute.wav", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=60"});
    // 100000 samples are about two seconds of the 2,880,000 in the file, so both limits are hit
    // long before the input ends.
    for (const std::uint64_t takes : {std::uint64_t{0}, std::uint64_t{100000}}) {
        SCOPED_TRACE(takes);
        // Each round opens the file anew, so the second conversion starts from the beginning.
        auto file = AudioFile::open(source, "wav");
        ASSERT_TRUE(file);
        const encoder::EncoderFactory failing =
            [&](const fs::path&, std::uint32_t,
                std::uint16_t) -> base::Result<std::unique_ptr<encoder::AudioEncoder>> {
            return std::make_unique<EncoderThatFails>(takes);
        };
        // The encoder's own error must come out, not one caused by the decoding being cut short. A
        // conversion that left its decoding waiting for room would hang here instead.
        EXPECT_EQ(convert_to_m4a(*file, target_, failing).error(),
                  AppError(AppError::Kind::Encoder, "AAC encoder failed: encode"));
    }
}

}  // namespace
}  // namespace quorvale::audio::import_decode
