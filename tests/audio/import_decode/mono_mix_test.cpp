/*
 * Checks that mixing a decoded frame down to mono gives the mean of its channels on the float
 * scale, whatever the sample format or memory layout. The helper builds real libav frames from
 * per-channel lists, so one set of numbers can be laid out planar or interleaved. The tests then
 * compare exact results, the treatment of samples that are no numbers, and the planar float result
 * against the interleaved one.
 */
#include "audio/import_decode/mono_mix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/encoder/av_owners.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace quorvale::audio::import_decode {
namespace {

// A decoded buffer of `channels` channels holding the given samples, channel after channel.
template <typename Sample>
FramePtr frame_of(AVSampleFormat format, int channels, const std::vector<std::vector<Sample>>& planes) {
    FramePtr frame(av_frame_alloc());
    // Format, sample count and channel layout must be set before av_frame_get_buffer, which sizes
    // the planes from them.
    frame->format = format;
    // The first channel sets the length for all, so the other lists must be equally long and there
    // must be at least one.
    frame->nb_samples = static_cast<int>(planes.front().size());
    frame->sample_rate = 48000;
    av_channel_layout_default(&frame->ch_layout, channels);
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < planes[c].size(); ++i) {
            auto* out = reinterpret_cast<Sample*>(frame->extended_data[planar ? c : 0]);
            // Planar data has one plane per channel, indexed by i. Interleaved data sits in plane
            // 0: with two channels, sample 1 of channel 1 goes to index 1 * 2 + 1 = 3.
            out[planar ? i : i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                planes[c][i];
        }
    }
    return frame;
}

TEST(MixToMono, EachFrameIsTheMeanOfItsChannelsInEveryPcmFormat) {
    std::vector<float> mono;
    // The same vector is passed to each call, so the exact comparisons also show that old contents
    // are replaced, not appended to.
    ASSERT_TRUE(mix_to_mono(*frame_of<float>(AV_SAMPLE_FMT_FLTP, 2, {{0.6F, -1.0F}, {0.2F, 0.5F}}), mono));
    EXPECT_EQ(mono, (std::vector<float>{0.4F, -0.25F}));
    ASSERT_TRUE(
        mix_to_mono(*frame_of<std::int16_t>(AV_SAMPLE_FMT_S16, 2, {{16384, -32768}, {0, -32768}}), mono));
    // 16384 / 32768 is 0.5, and its mean with 0 is 0.25. The lowest 16-bit value maps to exactly
    // -1.
    EXPECT_EQ(mono, (std::vector<float>{0.25F, -1.0F}));
    ASSERT_TRUE(mix_to_mono(*frame_of<std::uint8_t>(AV_SAMPLE_FMT_U8, 1, {{128, 192, 0}}), mono));
    // Unsigned bytes are centred on 128: 192 gives (192 - 128) / 128 = 0.5, and 0 gives -1.
    EXPECT_EQ(mono, (std::vector<float>{0.0F, 0.5F, -1.0F}));
    ASSERT_TRUE(mix_to_mono(
        *frame_of<std::int32_t>(AV_SAMPLE_FMT_S32P, 3, {{1 << 30}, {1 << 30}, {-(1 << 30)}}), mono));
    ASSERT_EQ(mono.size(), 1U);
    // Each 1 << 30 is half of full scale, so the mean is (0.5 + 0.5 - 0.5) / 3. A third has no
    // exact float, hence the tolerance.
    EXPECT_NEAR(mono[0], 0.5 / 3, 1e-6);
    ASSERT_TRUE(mix_to_mono(*frame_of<double>(AV_SAMPLE_FMT_DBL, 1, {{0.125}}), mono));
    EXPECT_EQ(mono, std::vector<float>{0.125F});
}

TEST(MixToMono, SamplesThatAreNoNumbersBecomeSilence) {
    std::vector<float> mono;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(
        mix_to_mono(*frame_of<float>(AV_SAMPLE_FMT_FLT, 2, {{inf, nan, 0.5F}, {0.5F, 0.5F, -inf}}), mono));
    // A bad sample counts as 0 but its channel still counts in the divisor: (0 + 0.5) / 2 = 0.25,
    // not 0.5.
    EXPECT_EQ(mono, (std::vector<float>{0.25F, 0.25F, 0.25F}));
}

TEST(MixToMono, PlanarFloatMixesBitForBitAsInterleavedFloat) {
    // Planar float, the decoders' usual output, has a path of its own; the interleaved one is the
    // reference. Lengths around whole steps of four, signed zeros and samples that are no numbers.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values{0.3F, -0.0F, inf, -0.7F, nan, 1e-40F, -1.0F, 0.999F, -inf, 0.0F, 0.1F};
    for (int channels = 1; channels <= 3; ++channels) {
        for (std::size_t count : {1U, 3U, 4U, 5U, 11U}) {
            std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels));
            for (std::size_t c = 0; c < planes.size(); ++c) {
                for (std::size_t i = 0; i < count; ++i) {
                    // The steps 3 and 5 share no factor with the 11 values, so a count of 11 takes
                    // each value once per channel, and the channels hold different values at the
                    // same position.
                    planes[c].push_back(values[(i * 3 + c * 5) % values.size()]);
                }
            }
            std::vector<float> planar;
            std::vector<float> interleaved;
            ASSERT_TRUE(mix_to_mono(*frame_of<float>(AV_SAMPLE_FMT_FLTP, channels, planes), planar));
            ASSERT_TRUE(mix_to_mono(*frame_of<float>(AV_SAMPLE_FMT_FLT, channels, planes), interleaved));
            ASSERT_EQ(planar.size(), count);
            ASSERT_EQ(interleaved.size(), count);
            // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
            EXPECT_EQ(std::memcmp(planar.data(), interleaved.data(), count * sizeof(float)), 0)
                << channels << " channel(s), " << count << " samples";
        }
    }
}

}  // namespace
}  // namespace quorvale::audio::import_decode
