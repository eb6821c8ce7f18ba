/*
 * Runs the AAC encoder and decoder against each other without a file in between. The encode helper
 * cuts float input into frames, collects the access units handed to a sink and drains the encoder
 * at the end; the decode helper builds the matching configuration and joins the decoded frames.
 * The round trip then measures delay and quality, and the other tests check which errors the two
 * classes report.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/encoder/aac.hpp"
#include "audio/encoder/aac_config.hpp"
#include "support/signal.hpp"

namespace quorvale::audio::encoder {
namespace {

using Units = std::vector<std::vector<std::uint8_t>>;

Units encode(std::uint32_t rate, const std::vector<float>& input) {
    auto encoder = AacEncoder::open(rate);
    // These helpers return values, so they use EXPECT: a fatal ASSERT needs a function returning
    // void.
    EXPECT_TRUE(encoder);
    Units units;
    const AccessUnitSink keep = [&units](std::span<const std::uint8_t> unit) -> base::Status {
        units.emplace_back(unit.begin(), unit.end());
        return {};
    };
    std::vector<std::int16_t> block;
    for (std::size_t at = 0; at < input.size(); at += aac_frame_samples) {
        block.clear();
        // The last block may be shorter than a frame; the bound keeps it inside the input.
        for (std::size_t i = at; i < std::min(input.size(), at + aac_frame_samples); ++i) {
            // The cast drops the fraction, so 0.5 becomes 16383. Input must stay within -1 to 1 to
            // fit 16 bits.
            block.push_back(static_cast<std::int16_t>(input[i] * 32767.0F));
        }
        EXPECT_TRUE(encoder->encode(block, keep));
    }
    EXPECT_TRUE(encoder->drain(keep));
    return units;
}

std::vector<float> decode(std::uint32_t rate, const Units& units) {
    // Object type 2 and one channel must match what the encoder produces. The rate has to be in
    // the table, as the index is dereferenced unchecked.
    const auto config = audio_specific_config(2, *sampling_frequency_index(rate), 1);
    auto decoder = AacDecoder::open(config);
    EXPECT_TRUE(decoder);
    std::vector<float> output;
    for (const auto& unit : units) {
        auto decoded = decoder->decode(unit, [&](const DecodedFrame& frame) {
            EXPECT_EQ(frame.sample_rate, rate);
            EXPECT_EQ(frame.channels.size(), 1U);
            output.insert(output.end(), frame.channels[0], frame.channels[0] + frame.samples);
        });
        EXPECT_TRUE(decoded);
    }
    return output;
}

TEST(AacCodec, RoundTripKeepsTheSignalBehindOneFrameOfPriming) {
    for (std::uint32_t rate : {48000U, 16000U, 44100U}) {
        const auto input = testing::chirp(200, 3000, 0.5, rate, 40 * aac_frame_samples);
        const Units units = encode(rate, input);
        // One access unit per block plus the priming one.
        EXPECT_EQ(units.size(), 41U) << rate;
        const auto output = decode(rate, units);
        // 41 units of 1024 samples make 41984, one frame more than the input.
        ASSERT_EQ(output.size(), units.size() * aac_frame_samples);
        const auto aligned = testing::best_alignment(input, output, 2 * aac_frame_samples, 2048);
        EXPECT_EQ(aligned.lag, aac_frame_samples) << rate;
        EXPECT_GT(aligned.correlation, 0.99) << rate;
        // 20 dB means that the error has at most a hundredth of the signal's power.
        EXPECT_GT(testing::snr_db(input, output, aligned.lag, 2048), 20.0) << rate;
    }
}

TEST(AacCodec, EncoderRefusesBlocksLargerThanAFrame) {
    auto encoder = AacEncoder::open(48000);
    ASSERT_TRUE(encoder);
    const std::vector<std::int16_t> block(aac_frame_samples + 1);
    const auto encoded = encoder->encode(block, [](auto) -> base::Status { return {}; });
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), base::AppError(base::AppError::Kind::Encoder, "AAC encoder failed: encode"));
}

TEST(AacCodec, EncoderPassesTheSinksFailureOn) {
    auto encoder = AacEncoder::open(48000);
    ASSERT_TRUE(encoder);
    const base::AppError refusal(base::AppError::Kind::Encoder, "AAC encoder failed: mux sample");
    const std::vector<std::int16_t> block(aac_frame_samples, 1000);
    base::Status status;
    // The encoder may take in a block without handing out a unit, so the sink's refusal need not
    // come from the first call. The loop stops at the first failure.
    for (int i = 0; i < 4 && status; ++i) {
        status = encoder->encode(block, [&](auto) -> base::Status { return std::unexpected(refusal); });
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), refusal);
}

TEST(AacCodec, DecoderRefusesBadConfigurationsAndDamagedUnits) {
    const base::AppError failed(base::AppError::Kind::AudioInvalid, "AAC decode failed");
    EXPECT_EQ(AacDecoder::open({}).error(), failed);
    // In bits 00010 1101 0001 000: the object type and mono are fine, only the frequency index has
    // no rate.
    const std::vector<std::uint8_t> reserved_rate{0x16, 0x88};  // index 13
    EXPECT_EQ(AacDecoder::open(reserved_rate).error(), failed);

    const auto input = testing::sine(1000, 0.5, 48000, 8 * aac_frame_samples);
    Units units = encode(48000, input);
    const auto config = audio_specific_config(2, 3, 1);
    auto decoder = AacDecoder::open(config);
    ASSERT_TRUE(decoder);
    const auto ignore = [](const DecodedFrame&) {};
    ASSERT_TRUE(decoder->decode(units[0], ignore));
    // As long as the real unit, so that only the content is wrong.
    std::vector<std::uint8_t> garbage(units[3].size(), 0xFF);
    EXPECT_EQ(decoder->decode(garbage, ignore).error(), failed);
    EXPECT_EQ(decoder->decode({}, ignore).error(), failed);
}

}  // namespace
}  // namespace quorvale::audio::encoder
