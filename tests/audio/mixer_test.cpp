/*
 * Tests the soft clipper and the mixer's state directly, without threads or channels. Samples
 * pushed to either side are resampled to 48000 Hz and wait in that side's pending buffer;
 * mix_pending() takes what may go out, sums it and soft-clips it. What may go out depends on the
 * hold on the microphone, the cap on the system lead and which inputs have ended, so the order of
 * pushes and mixes matters. A last test compares long mixes bit for bit with recorded digests.
 */
#include "audio/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <span>

#include "support/sample_digest.hpp"

namespace quorvale::audio {
namespace {

// Rising values show which samples were sent, held or dropped. Each is computed from its index, so
// rounding errors do not add up along the ramp.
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
    // The value fits a knee at 0.891 with a tanh curve over the remaining 0.109: 0.891 + 0.109 *
    // tanh(1) is about 0.97401.
    EXPECT_NEAR(soft_clip(1.0f), 0.97401f, 1e-5f);
    EXPECT_NEAR(soft_clip(-1.0f), -0.97401f, 1e-5f);
    EXPECT_EQ(soft_clip(2.0f), 1.0f);
    EXPECT_EQ(soft_clip(-2.0f), -1.0f);
    EXPECT_EQ(soft_clip(1e30f), 1.0f);
    // Up to the knee the samples must pass unchanged, hence the exact comparison.
    for (float under : {0.891f, -0.891f, 0.5f, 0.0f, -0.3f}) {
        EXPECT_EQ(soft_clip(under), under);
    }
    EXPECT_GT(soft_clip(0.8911f), 0.891f);
    // Values that are not finite become silence, while a huge finite one such as 1e30 is limited
    // to 1.
    EXPECT_EQ(soft_clip(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(soft_clip(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(soft_clip(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(SoftClipTest, MonotonicAndNeverAboveOne) {
    float previous = soft_clip(0.0f);
    // The range covers the straight part, the knee and the flat part at 1, where neighbouring
    // results are equal; hence "not less" and not "greater".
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
    // This continues the first ramp: 4000 * 1e-5 = 0.04, and the next one starts at 4800 * 1e-5 =
    // 0.048.
    state.push_mic(ramp(800, 0.04f));
    EXPECT_TRUE(state.mix_pending().empty()) << "exactly 4800 pending is still held";
    state.push_mic(ramp(1000, 0.048f));
    SampleBuffer out = state.mix_pending();
    // 4000 + 800 + 1000 = 5800 are pending, and the 1000 above the hold of 4800 go out.
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_EQ(out.front(), 0.0f) << "the oldest samples go first";
    EXPECT_EQ(state.mic().pending.size(), 4800u);
}

TEST(MixerStateTest, BothLiveMixesWhatBothHave) {
    MixerState state = make_state(true);
    state.push_mic(SampleBuffer(6000, 0.25f));
    state.push_system(SampleBuffer(2000, 0.5f));
    SampleBuffer out = state.mix_pending();
    // Both sides have 2000 samples, which are mixed. The 4000 left on the microphone side are
    // within the hold, so they stay.
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_EQ(out.front(), 0.75f);
    EXPECT_EQ(out.back(), 0.75f);
    EXPECT_EQ(state.mic().pending.size(), 4000u);
    EXPECT_TRUE(state.system()->pending.empty());
}

TEST(MixerStateTest, SystemLeadIsCappedByDroppingTheOldestSamples) {
    MixerState state = make_state(true);
    // The cap is counted from the microphone samples pending at the time of the system push, so
    // the microphone has to be pushed first. 5000 + 9600 = 14600 may stay, and 20000 - 14600 =
    // 5400 are dropped, before any mixing.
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
    // This leaves 2000 microphone samples, fewer than the hold, which come out below only because
    // the system side has ended.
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
    // Index 99 is the last sample that both sides have, and index 100 the first where the
    // microphone is padded with silence.
    EXPECT_EQ(out[99], 0.75f);
    EXPECT_EQ(out[100], 0.5f);
    state.end_all();
    EXPECT_TRUE(state.mix_pending().empty()) << "no resampler is flushed twice";
}

TEST(MixerStateTest, InputsAreResampledTo48000) {
    MixerState state = make_state(false, 16000);
    state.push_mic(SampleBuffer(160, 0.5f));
    // Ending the inputs flushes the resampler's tail, which is needed to reach the full 160 * 3 =
    // 480.
    state.end_all();
    EXPECT_EQ(state.mix_pending().size(), 480u);
}

TEST(MixerStateTest, UnsupportedRatesAreRefused) {
    EXPECT_EQ(mixer_source_new(7999, std::nullopt, kMaxSystemLead, kMicWait).error().text(),
              "sample rate 7999 is out of range");
    EXPECT_EQ(mixer_source_new(48000, 200000, kMaxSystemLead, kMicWait).error().text(),
              "sample rate 200000 is out of range");
}

// The exact bits of a long mix, recorded from the first version of the mixer: a faster one must give the
// same samples, not merely close ones. Each way of splitting the inputs has its own mix, as the system lead
// cap and the microphone hold act on what has arrived by each push.
struct MixDigestCase {
    std::size_t mic_buffer;
    std::size_t system_buffer;
    std::size_t count;
    std::uint64_t digest;
};

// Loud enough that the sums pass the knee; now and then a value that is no number, or a negative zero.
SampleBuffer noise(std::size_t n, unsigned seed) {
    // The fixed seed gives the same input on each run, which the recorded digests depend on.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-0.75f, 0.75f);
    const float specials[] = {-0.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 0.0f};
    SampleBuffer samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Indices 0 to 3, 1009 to 1012 and so on take the special values and draw nothing from the
        // generator. Drawing for them too would shift all later samples and change the digests.
        samples[i] = i % 1009 < 4 ? specials[i % 1009] : level(random);
    }
    return samples;
}

TEST(MixerStateTest, TheMixIsBitForBitThatOfTheFirstVersion) {
    const MixDigestCase cases[] = {
        // Capture-sized buffers, 40 ms of each input.
        {1764, 1920, 144014, 9647268391850580179ULL},
        // Short buffers, the system audio in bursts that run past the lead cap.
        {441, 12000, 153141, 1802339357868152241ULL},
        // A buffer size of neither rate's period, microphone ahead.
        {3001, 997, 144014, 7250624253191232887ULL},
    };
    // 3 * 44100 + 13 = 132313 samples become 132313 * 160 / 147, about 144014.1, at 48000 Hz. That
    // is the count of the first and third cases.
    const SampleBuffer mic = noise(3 * 44100 + 13, 1);
    const SampleBuffer system = noise(2 * 48000 + 7, 2);
    for (const MixDigestCase& test : cases) {
        auto made = mixer_source_new(44100, 48000, kMaxSystemLead, kMicWait);
        ASSERT_TRUE(made.has_value()) << made.error().text();
        MixerState state = std::move(*made);
        SampleBuffer mixed;
        // Run after each push and each end, as the hold and the cap work on what is pending at
        // that moment; mixing less often could give different samples.
        const auto keep = [&] {
            const SampleBuffer out = state.mix_pending();
            mixed.insert(mixed.end(), out.begin(), out.end());
        };
        std::size_t mic_at = 0;
        std::size_t system_at = 0;
        // The loop ends with the microphone input. In the third case that takes 45 pushes, which
        // bring 45 * 997 = 44865 of the 96007 system samples, so end_system() is not reached and
        // end_all() ends both sides.
        while (mic_at < mic.size()) {
            const std::size_t mic_n = std::min(test.mic_buffer, mic.size() - mic_at);
            state.push_mic(std::span(mic).subspan(mic_at, mic_n));
            mic_at += mic_n;
            keep();
            if (system_at < system.size()) {
                const std::size_t system_n = std::min(test.system_buffer, system.size() - system_at);
                state.push_system(std::span(system).subspan(system_at, system_n));
                system_at += system_n;
                keep();
                if (system_at == system.size()) {
                    // The system audio stops part way; the microphone goes on alone.
                    state.end_system();
                    keep();
                }
            }
        }
        state.end_all();
        keep();
        EXPECT_EQ(mixed.size(), test.count) << test.mic_buffer << " and " << test.system_buffer;
        // A digest of the bits also tells apart values that compare equal as floats, such as 0.0
        // and -0.0.
        EXPECT_EQ(testing::sample_bits_digest(mixed), test.digest)
            << test.mic_buffer << " and " << test.system_buffer;
    }
}

}  // namespace
}  // namespace quorvale::audio
