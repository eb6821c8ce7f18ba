/*
 * Checks a streaming resampler by the samples, output counts and frequency gains it produces for
 * rising, falling and equal rates. The usual path is to build one through make, feed process one
 * or more times and end with flush; both append to the caller's vector. The resampler keeps its
 * read position and filter history between calls, so a fresh one is built for each independent
 * stream. Small hand-computed inputs pin down the start and the end of a stream. Seeded noise and
 * sines then cover long streams, arbitrary splits, exact bits and filter response.
 */
#include "audio/resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "support/sample_digest.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;
using Samples = std::vector<float>;

// Builds a resampler for a pair of rates the test expects to be accepted. The check is an EXPECT
// because the ASSERT macros return void and cannot stand in a function that returns a value.
Resampler make(std::uint32_t from, std::uint32_t to) {
    auto resampler = resampler_new(from, to);
    EXPECT_TRUE(resampler.has_value());
    return std::move(resampler.value());
}

// Compares within float rounding, for values such as 0.1f that interpolation need not hit exactly.
// The size is asserted first so that the loop never indexes past the shorter vector; that
// assertion leaves only this helper, and the calling test goes on.
void expect_samples(const Samples& actual, const Samples& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << "at " << i;
    }
}

// The accepted range is 8000 to 192000 with both ends included. When both rates are outside it,
// the error names the source rate: 7000 to 200000 reports 7000.
TEST(ResamplerTest, RatesOutsideTheRangeAreRefusedAndNamed) {
    auto low = resampler_new(7999, 48000);
    ASSERT_FALSE(low.has_value());
    EXPECT_EQ(low.error(), AppError(AppError::Kind::AudioInvalid, "sample rate 7999 is out of range"));
    EXPECT_EQ(low.error().message(), "The recording could not be read: sample rate 7999 is out of range");
    EXPECT_EQ(resampler_new(48000, 192001).error().text(), "sample rate 192001 is out of range");
    EXPECT_EQ(resampler_new(7000, 200000).error().text(), "sample rate 7000 is out of range");
    EXPECT_TRUE(resampler_new(8000, 192000).has_value());
    EXPECT_TRUE(resampler_new(192000, 8000).has_value());
}

// With equal rates nothing is held back or filtered, so the output must equal the input exactly
// across two calls, and the flush adds nothing.
TEST(ResamplerTest, EqualRatesCopy) {
    Resampler r = make(44100, 44100);
    Samples out;
    r.process(Samples{0.1f, -0.2f, 0.3f}, out);
    r.process(Samples{0.4f}, out);
    r.flush(out);
    EXPECT_EQ(out, (Samples{0.1f, -0.2f, 0.3f, 0.4f}));
}

// Each output steps half an input sample and lies on the line between its two neighbours. Position
// 3 has no right neighbour yet, so process stops at 2.5. The flush repeats the last sample until
// round(4 * 2) = 8 outputs exist, hence two more threes.
TEST(ResamplerTest, UpByTwo) {
    Resampler r = make(8000, 16000);
    Samples out;
    r.process(Samples{0, 1, 2, 3}, out);
    EXPECT_EQ(out, (Samples{0, 0.5, 1, 1.5, 2, 2.5}));
    Samples tail;
    r.flush(tail);
    EXPECT_EQ(tail, (Samples{3, 3}));
}

// Two inputs must end as six outputs: three come from the line between 0 and 0.3, and the flush
// supplies the other three by holding 0.3.
TEST(ResamplerTest, UpByThree) {
    Resampler r = make(16000, 48000);
    Samples out;
    r.process(Samples{0, 0.3f}, out);
    expect_samples(out, {0, 0.1f, 0.2f});
    Samples tail;
    r.flush(tail);
    expect_samples(tail, {0.3f, 0.3f, 0.3f});
}

// The three-tap average starts with zeros as history, so the first output is (0 + 0 + 3) / 3 = 1
// and the next, three samples on, is a full 3.
TEST(ResamplerTest, DownByThreeFiltersWithThreeTaps) {
    Resampler r = make(48000, 16000);
    Samples out;
    r.process(Samples(6, 3.0f), out);
    EXPECT_EQ(out, (Samples{1, 3}));
    r.flush(out);
    EXPECT_EQ(out, (Samples{1, 3})) << "the flush adds nothing once round(6 / 3) outputs exist";

    // A seventh sample puts a further output position on the last input, which process does not
    // emit. round(7 / 3) is still 2, so the flush adds none either.
    Resampler seven = make(48000, 16000);
    Samples out7;
    seven.process(Samples(7, 3.0f), out7);
    seven.flush(out7);
    EXPECT_EQ(out7, (Samples{1, 3}));
}

TEST(ResamplerTest, TwoTapsForRatiosJustAboveOneAndExactlyTwo) {
    // 48000 -> 44100 averages pairs: the first output is (0 + 1) / 2.
    Resampler r = make(48000, 44100);
    Samples out;
    r.process(Samples{1, 1, 1}, out);
    ASSERT_FALSE(out.empty());
    EXPECT_FLOAT_EQ(out[0], 0.5f);

    // Outputs fall on inputs 0, 2 and 4. The first averages a zero from before the stream with 2,
    // giving 1. Position 4 is the last input and waits for the flush, which adds it because
    // round(5 / 2) is 3.
    Resampler halve = make(16000, 8000);
    Samples out2;
    halve.process(Samples{2, 2, 2, 2, 2}, out2);
    EXPECT_EQ(out2, (Samples{1, 2}));
    halve.flush(out2);
    EXPECT_EQ(out2, (Samples{1, 2, 2}));
}

// Without any input there is no last sample to hold, so even the flush must leave the output
// empty.
TEST(ResamplerTest, EmptyInputChangesNothing) {
    Resampler r = make(8000, 16000);
    Samples out;
    r.process(Samples{}, out);
    r.flush(out);
    EXPECT_TRUE(out.empty());
}

struct SplitCase {
    std::uint32_t from;
    std::uint32_t to;
};

class ResamplerSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Runs the same noise through one resampler in a single call and through another in random pieces,
// so read position and filter history must carry over correctly at arbitrary boundaries.
TEST_P(ResamplerSplitTest, OutputDoesNotDependOnHowTheInputIsSplit) {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    Samples input(20000);
    for (float& x : input) {
        x = sample(random);
    }

    Resampler whole = make(GetParam().from, GetParam().to);
    Samples expected;
    whole.process(input, expected);
    whole.flush(expected);

    Resampler pieces = make(GetParam().from, GetParam().to);
    Samples actual;
    // Lengths start at 0 so that empty pieces also turn up in the middle of a stream; such a piece
    // leaves the position where it was and the loop draws again.
    std::uniform_int_distribution<std::size_t> length(0, 700);
    for (std::size_t at = 0; at < input.size();) {
        std::size_t n = std::min(length(random), input.size() - at);
        pieces.process(std::span(input).subspan(at, n), actual);
        at += n;
    }
    pieces.flush(actual);

    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Only the rounding of the read position differs between the two.
        ASSERT_NEAR(actual[i], expected[i], 1e-6f) << "at " << i;
    }
    // For 192000 to 8000 the ideal is round(20000 / 24) = 833, yet output 833, counting from 0,
    // sits at input 19992 with samples still after it, so 834 come out. That is the one-sample
    // difference allowed below.
    const double ideal = std::round(static_cast<double>(GetParam().to) * input.size() / GetParam().from);
    // Going down, the last full step may already lie past the rounded ideal; the flush never removes it.
    EXPECT_LE(std::abs(static_cast<double>(actual.size()) - ideal), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerSplitTest,
                         ::testing::Values(SplitCase{8000, 16000}, SplitCase{44100, 48000},
                                           SplitCase{48000, 44100}, SplitCase{48000, 16000},
                                           SplitCase{192000, 8000}, SplitCase{22050, 48000},
                                           SplitCase{8000, 192000}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // rates are joined by a word, as in 8000to16000.
                             return std::to_string(info.param.from) + "to" + std::to_string(info.param.to);
                         });

// The exact bits of a long conversion, fed in capture-sized buffers, recorded from the first version of the
// resampler: a faster one must give the same samples, not merely close ones.
struct DigestCase {
    std::uint32_t from;
    std::uint32_t to;
    // Outputs expected from 3 * from + 77 inputs, flush included. For 48000 to 16000 that is
    // 144077 / 3, rounded to 48026.
    std::size_t count;
    std::uint64_t digest;
};

TEST(ResamplerTest, TheSamplesAreBitForBitThoseOfTheFirstVersion) {
    const DigestCase cases[] = {
        {48000, 16000, 48026, 315221608351052816ULL},
        {44100, 16000, 48028, 17854297600550986433ULL},
        {22050, 16000, 48056, 2928641741054245926ULL},
        {192000, 8000, 24004, 9006920447456807981ULL},
        {16000, 48000, 144231, 7716473770425710421ULL},
        {48000, 44100, 132371, 5530973273474070844ULL},
        // A microphone's common rate brought to the mix's.
        {44100, 48000, 144084, 14799276699062813652ULL},
    };
    for (const DigestCase& test : cases) {
        // Seeded anew for each pair, so a case does not depend on those before it. The digests
        // also rest on the distribution turning the generator's numbers into the same floats,
        // which the C++ standard does not fix.
        std::mt19937 random(9);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        Samples input(3 * test.from + 77);
        for (float& x : input) {
            x = sample(random);
        }
        Resampler resampler = make(test.from, test.to);
        Samples output;
        // The 77 extra samples make the last buffer a short one: at 48000, 300 buffers of 480 are
        // followed by one of 77.
        for (std::size_t at = 0; at < input.size(); at += 480) {
            resampler.process(std::span(input).subspan(at, std::min<std::size_t>(480, input.size() - at)),
                              output);
        }
        resampler.flush(output);
        EXPECT_EQ(output.size(), test.count) << test.from << " to " << test.to;
        EXPECT_EQ(testing::sample_bits_digest(output), test.digest) << test.from << " to " << test.to;
    }
}

// Going down by a whole factor the filter is the factor's moving average: its gain at f is
// |sin(factor pi f / rate) / (factor sin(pi f / rate))|. A sine's decimated samples are a sine (aliased above
// the new Nyquist frequency) of the input's amplitude times that gain, so their RMS shows it.
TEST(ResamplerTest, DownByAWholeFactorHasTheMovingAveragesResponse) {
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
        double hz;
    };
    const Case cases[] = {
        {48000, 16000, 100},   {48000, 16000, 1000},  {48000, 16000, 3000},  {48000, 16000, 6500},
        {48000, 16000, 11000}, {48000, 16000, 15100}, {48000, 16000, 19700}, {48000, 16000, 23300},
        {32000, 16000, 2500},  {32000, 16000, 9100},  {96000, 16000, 5300},  {96000, 16000, 30100},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.from << " to " << test.to << " at " << test.hz << " Hz");
        // The integer division is exact because each source rate in the table is a multiple of its
        // target; a pair without a whole factor would not fit the gain formula.
        const double factor = static_cast<double>(test.from / test.to);
        const double w = std::numbers::pi * test.hz / test.from;
        const double gain = std::abs(std::sin(factor * w) / (factor * std::sin(w)));
        // One second of input holds a whole number of cycles of these frequencies, so the RMS is
        // not skewed by a partial cycle.
        Samples input(static_cast<std::size_t>(test.from));
        for (std::size_t i = 0; i < input.size(); ++i) {
            input[i] = static_cast<float>(0.5 * std::sin(2 * w * static_cast<double>(i) + 0.3));
        }
        Resampler resampler = make(test.from, test.to);
        Samples output;
        resampler.process(input, output);
        resampler.flush(output);
        ASSERT_EQ(output.size(), test.to);
        double power = 0;
        for (const float y : output) {
            power += static_cast<double>(y) * y;
        }
        const double rms = std::sqrt(power / static_cast<double>(output.size()));
        // 0.5 / sqrt(2) is the RMS of the input sine, so the quotient is the measured gain. The
        // first output mixes in zeros from before the stream, a small deviation that the tolerance
        // absorbs.
        EXPECT_NEAR(rms / (0.5 / std::numbers::sqrt2), gain, 0.01);
    }
}

// A sample that is not a number spoils only the output whose window holds it; the moving average's
// running sum used to carry it into every output after.
TEST(ResamplerTest, DownByAWholeFactorRecoversAfterASampleThatIsNotANumber) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Resampler resampler = make(48000, 16000);
        Samples input(4800, 0.25f);
        input[1000] = bad;
        Samples output;
        resampler.process(input, output);
        resampler.flush(output);
        ASSERT_EQ(output.size(), 1600U);
        for (std::size_t k = 0; k < output.size(); ++k) {
            // Output k averages inputs 3k - 2 to 3k, so input 1000 falls only into output 334,
            // which covers 1000 to 1002. Its value is left unchecked; its neighbours must be
            // untouched, and a NaN there fails the comparison.
            if (k != 334) {
                // Output 0 has two zeros from before the stream in its window, which leaves a
                // third of the constant level.
                ASSERT_FLOAT_EQ(output[k], k == 0 ? 0.25f / 3 : 0.25f) << "at " << k;
            }
        }
    }
}

}  // namespace
}  // namespace quorvale::audio
