/*
 * Checks that M4A bytes come out of decode_m4a_to_pcm16k as float samples at 16 kHz. The round
 * trips encode a known chirp, decode it, compare the sample count with the file's access units and
 * look for the lag at which the signal fits best, so that both length and content are covered. A
 * recording cut by chunk_m4a goes through the same decoder chunk by chunk. The refusals compare
 * the whole error, kind and text.
 */
#include "audio/decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/chunk.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "support/m4a_files.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

TEST(DecodeM4a, GivesTheRecordingAt16kHz) {
    testing::TempDir dir;
    const auto input = testing::chirp(100, 3000, 0.5, 48000, 3 * 48000);
    const auto bytes = testing::encode_m4a(dir / "a.m4a", input);
    const auto units = testing::access_units_of(bytes).size();

    auto output = decode_m4a_to_pcm16k(bytes);
    ASSERT_TRUE(output) << output.error().text();
    // Every access unit decodes to 1024 samples, a third of which remain at 16 kHz.
    EXPECT_NEAR(static_cast<double>(output->size()), units * 1024 / 3.0, 1.0);
    EXPECT_TRUE(std::all_of(output->begin(), output->end(), [](float v) { return v >= -1.0F && v <= 1.0F; }));
    // The codec's priming delays the signal by one access unit.
    const auto expected = testing::chirp(100, 3000, 0.5, 16000, 3 * 16000);
    const auto aligned = testing::best_alignment(expected, *output, 1000, 1000);
    // 1024 samples at 48 kHz are 341.3 at 16 kHz, so whole lags from 340 to 343 pass.
    EXPECT_NEAR(static_cast<double>(aligned.lag), 1024 / 3.0, 2.0);
    EXPECT_GT(aligned.correlation, 0.97);
}

TEST(DecodeM4a, KeepsA16kHzTrackAtItsRate) {
    testing::TempDir dir;
    const auto input = testing::chirp(100, 3000, 0.5, 16000, 16000);
    const auto bytes = testing::encode_m4a(dir / "a.m4a", input, 16000);
    auto output = decode_m4a_to_pcm16k(bytes);
    ASSERT_TRUE(output);
    // Input and output rates match here, so the count is exact and the lag below is a whole 1024.
    EXPECT_EQ(output->size(), testing::access_units_of(bytes).size() * 1024);
    const auto aligned = testing::best_alignment(input, *output, 2048, 1000);
    EXPECT_EQ(aligned.lag, 1024U);
    EXPECT_GT(aligned.correlation, 0.98);
}

TEST(DecodeM4a, DecodesEachChunkOfARecording) {
    testing::TempDir dir;
    const auto input = testing::chirp(200, 2000, 0.5, 48000, 10 * 48000);
    const auto bytes = testing::encode_m4a(dir / "a.m4a", input);
    const std::vector<std::uint64_t> cuts{4000};
    auto chunks = chunk_m4a(bytes, 120000, cuts);
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 2U);
    std::size_t total = 0;
    for (const auto& chunk : *chunks) {
        auto output = decode_m4a_to_pcm16k(chunk.bytes);
        ASSERT_TRUE(output);
        // 16 samples make a millisecond, and the slack of 22 ms is just over one access unit, 1024
        // / 48 = 21.3 ms.
        EXPECT_NEAR(static_cast<double>(output->size()), chunk.duration_ms * 16.0, 16.0 * 22);
        total += output->size();
    }
    // Together the chunks must give what the uncut file gives, so a unit lost or repeated at the
    // cut would show. The slack allows one sample of rounding per chunk.
    EXPECT_NEAR(static_cast<double>(total), testing::access_units_of(bytes).size() * 1024 / 3.0, 2.0);
}

TEST(DecodeM4a, RefusesWhatItCannotDecode) {
    const AppError not_m4a(AppError::Kind::AudioInvalid, "not a valid m4a file");
    const AppError no_track(AppError::Kind::AudioInvalid, "no AAC track");
    const AppError failed(AppError::Kind::AudioInvalid, "AAC decode failed");

    const std::vector<std::uint8_t> huge(max_decode_input + 1, 0);
    EXPECT_EQ(decode_m4a_to_pcm16k(huge).error(), not_m4a);
    const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'};
    EXPECT_EQ(decode_m4a_to_pcm16k(text).error(), not_m4a);

    auto mono_zero = encoder::m4a_track_config(48000, 3);
    // In bits 00010 0011 0000 000: object type 2, frequency index 3 and channel configuration 0,
    // where mono would be 1.
    mono_zero.audio_specific_config = {0x11, 0x80};
    EXPECT_EQ(decode_m4a_to_pcm16k(testing::fake_m4a(4, mono_zero)).error(), no_track);

    // Made-up access units are no AAC.
    EXPECT_EQ(decode_m4a_to_pcm16k(testing::fake_m4a(4)).error(), failed);

    // 7350 Hz is below what the resampler takes.
    const auto low = testing::fake_m4a(4, encoder::m4a_track_config(7350, 12));
    EXPECT_EQ(decode_m4a_to_pcm16k(low).error(),
              AppError(AppError::Kind::AudioInvalid, "sample rate 7350 is out of range"));
}

TEST(DecodeM4a, AnEmptyTrackDecodesToNothing) {
    // A track without access units is a success with no samples, not an error.
    auto output = decode_m4a_to_pcm16k(testing::fake_m4a(0));
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->empty());
}

}  // namespace
}  // namespace quorvale::audio
