#include "audio/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace quorvale::audio {
namespace {

SampleBuffer ramp(std::size_t n, float start = 0.0f, float step = 1e-5f) {
    SampleBuffer samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] = start + step * static_cast<float>(i);
    }
    return samples;
}

MixerState make_state(bool with_system, std::uint32_t mic_rate = 48000) {
    auto state = mixer_source_new(mic_rate, with_system ? std::optional<std::uint32_t>(48000) : std::nullopt,
                                  kMaxSystemLead, kMicWait);
    EXPECT_TRUE(state.has_value());
    return std::move(state.value());
}

TEST(SoftClipTest, KneeAndLimits) {
    EXPECT_NEAR(soft_clip(1.0f), 0.97401f, 1e-5f);
    EXPECT_NEAR(soft_clip(-1.0f), -0.97401f, 1e-5f);
    EXPECT_EQ(soft_clip(2.0f), 1.0f);
    EXPECT_EQ(soft_clip(-2.0f), -1.0f);
    EXPECT_EQ(soft_clip(1e30f), 1.0f);
    for (float under : {0.891f, -0.891f, 0.5f, 0.0f, -0.3f}) {
        EXPECT_EQ(soft_clip(under), under);
    }
    EXPECT_GT(soft_clip(0.8911f), 0.891f);
    EXPECT_EQ(soft_clip(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(soft_clip(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(soft_clip(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(SoftClipTest, MonotonicAndNeverAboveOne) {
    float previous = soft_clip(0.0f);
    for (float x = 0.0f; x <= 4.0f; x += 0.001f) {
        const float y = soft_clip(x);
        EXPECT_GE(y, previous) << x;
        EXPECT_LE(y, 1.0f);
        previous = y;
    }
}

TEST(MixerStateTest, WithoutSystemEveryMicrophoneSampleGoesOutAtOnce) {
    MixerState state = make_state(false);
    state.push_mic(SampleBuffer{0.25f, 2.0f, -0.5f});
    SampleBuffer out = state.mix_pending();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 1.0f) << "soft-clipped";
    EXPECT_EQ(out[2], -0.5f);
    EXPECT_TRUE(state.mic().pending.empty());
}

TEST(MixerStateTest, SilentSystemHoldsBackTheLast4800MicrophoneSamples) {
    MixerState state = make_state(true);
    state.push_mic(ramp(4000));
    EXPECT_TRUE(state.mix_pending().empty());
    state.push_mic(ramp(800, 0.04f));
    EXPECT_TRUE(state.mix_pending().empty()) << "exactly 4800 pending is still held";
    state.push_mic(ramp(1000, 0.048f));
    SampleBuffer out = state.mix_pending();
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_EQ(out.front(), 0.0f) << "the oldest samples go first";
    EXPECT_EQ(state.mic().pending.size(), 4800u);
}

TEST(MixerStateTest, BothLiveMixesWhatBothHave) {
    MixerState state = make_state(true);
    state.push_mic(SampleBuffer(6000, 0.25f));
    state.push_system(SampleBuffer(2000, 0.5f));
    SampleBuffer out = state.mix_pending();
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_EQ(out.front(), 0.75f);
    EXPECT_EQ(out.back(), 0.75f);
    EXPECT_EQ(state.mic().pending.size(), 4000u);
    EXPECT_TRUE(state.system()->pending.empty());
}

TEST(MixerStateTest, SystemLeadIsCappedByDroppingTheOldestSamples) {
    MixerState state = make_state(true);
    state.push_mic(SampleBuffer(5000, 0.0f));
    state.push_system(ramp(20000, 0.0f, 1.0f));
    const auto& pending = state.system()->pending;
    ASSERT_EQ(pending.size(), 14600u);
    EXPECT_EQ(pending.front(), 5400.0f) << "the oldest 5400 were dropped";
    EXPECT_EQ(pending.back(), 19999.0f);

    MixerState no_mic = make_state(true);
    no_mic.push_system(SampleBuffer(20000, 0.1f));
    EXPECT_EQ(no_mic.system()->pending.size(), kMaxSystemLead);
}

TEST(MixerStateTest, EndedSystemReleasesTheMicrophoneAndPadsWithSilence) {
    MixerState state = make_state(true);
    state.push_mic(SampleBuffer(3000, 0.25f));
    state.push_system(SampleBuffer(1000, 0.5f));
    EXPECT_EQ(state.mix_pending().size(), 1000u);
    state.end_system();
    SampleBuffer out = state.mix_pending();
    ASSERT_EQ(out.size(), 2000u) << "no 4800-sample hold once system audio ended";
    EXPECT_EQ(out.front(), 0.25f);
    state.push_mic(SampleBuffer(10, 0.25f));
    EXPECT_EQ(state.mix_pending().size(), 10u);
}

TEST(MixerStateTest, EndingBothSendsTheLongerSideWithTheShorterPadded) {
    MixerState state = make_state(true);
    state.push_mic(SampleBuffer(100, 0.25f));
    state.push_system(SampleBuffer(300, 0.5f));
    state.end_all();
    SampleBuffer out = state.mix_pending();
    ASSERT_EQ(out.size(), 300u);
    EXPECT_EQ(out[99], 0.75f);
    EXPECT_EQ(out[100], 0.5f);
    state.end_all();
    EXPECT_TRUE(state.mix_pending().empty()) << "no resampler is flushed twice";
}

TEST(MixerStateTest, InputsAreResampledTo48000) {
    MixerState state = make_state(false, 16000);
    state.push_mic(SampleBuffer(160, 0.5f));
    state.end_all();
    EXPECT_EQ(state.mix_pending().size(), 480u);
}

TEST(MixerStateTest, UnsupportedRatesAreRefused) {
    EXPECT_EQ(mixer_source_new(7999, std::nullopt, kMaxSystemLead, kMicWait).error().text(),
              "sample rate 7999 is out of range");
    EXPECT_EQ(mixer_source_new(48000, 200000, kMaxSystemLead, kMicWait).error().text(),
              "sample rate 200000 is out of range");
}

}  // namespace
}  // namespace quorvale::audio
