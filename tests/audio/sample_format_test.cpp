/*
 * Checks how a capture format is picked from the ranges a device offers, and how device samples
 * become mono floats. The choice tests run tables of ranges through choose_input_config and
 * compare the resulting format or error. The conversion tests first pin the scaling and the
 * averaging to values worked out by hand, then use those two steps as the reference that
 * to_mono_buffer must match bit for bit.
 */
#include "audio/sample_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <span>
#include <type_traits>
#include <vector>

namespace quorvale::audio {
namespace {

using platform::DeviceSampleFormat;
using platform::InputConfigRange;

// A range reads channels, lowest rate, highest rate, device format, while the expected
// StreamFormat reads rate first and channels second, so take care with the order when adding a
// case.
struct ChoiceCase {
    const char* name;
    std::vector<InputConfigRange> ranges;
    StreamFormat expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ChoiceCase.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class InputConfigChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(InputConfigChoiceTest, PicksTheFormat) {
    auto chosen = choose_input_config(GetParam().ranges);
    // Stops on an error, because the next line dereferences the result.
    ASSERT_TRUE(chosen.has_value()) << chosen.error().diagnostic();
    EXPECT_EQ(*chosen, GetParam().expected);
}

// Rate is settled before sample format: 48000 in i16 beats 44100 in f32. A range that holds 48000
// gives 48000 even if it reaches 192000. Where neither range gets that far, 32000 beats 22050.
// Rates above 96000 do not count, so 88200 to 96000 beats 176400 to 192000. At equal rates f32
// wins even with 4 channels against 1, and among equal formats fewer channels win. The names
// become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputConfigChoiceTest,
    ::testing::Values(
        ChoiceCase{"RateBeatsFloat",
                   {{2, 8000, 48000, DeviceSampleFormat::i16}, {2, 44100, 44100, DeviceSampleFormat::f32}},
                   {48000, 2, SampleKind::i16}},
        ChoiceCase{"OnlyRate", {{1, 16000, 16000, DeviceSampleFormat::f32}}, {16000, 1, SampleKind::f32}},
        ChoiceCase{
            "WideRangeTakes48000", {{2, 8000, 192000, DeviceSampleFormat::f32}}, {48000, 2, SampleKind::f32}},
        ChoiceCase{"LargestCappedMaximum",
                   {{1, 11025, 22050, DeviceSampleFormat::f32}, {1, 8000, 32000, DeviceSampleFormat::u16}},
                   {32000, 1, SampleKind::u16}},
        ChoiceCase{
            "Fallback44100", {{2, 44100, 44100, DeviceSampleFormat::i16}}, {44100, 2, SampleKind::i16}},
        ChoiceCase{"HighRateCappedAt96000",
                   {{1, 176400, 192000, DeviceSampleFormat::f32}, {1, 88200, 96000, DeviceSampleFormat::i16}},
                   {96000, 1, SampleKind::i16}},
        ChoiceCase{"FloatBeforeSignedBeforeUnsigned",
                   {{1, 48000, 48000, DeviceSampleFormat::u16},
                    {1, 48000, 48000, DeviceSampleFormat::i16},
                    {4, 48000, 48000, DeviceSampleFormat::f32}},
                   {48000, 4, SampleKind::f32}},
        ChoiceCase{"FewestChannelsThenFirstListed",
                   {{2, 48000, 48000, DeviceSampleFormat::i16},
                    {1, 48000, 48000, DeviceSampleFormat::i16},
                    {1, 8000, 96000, DeviceSampleFormat::i16}},
                   {48000, 1, SampleKind::i16}},
        ChoiceCase{"OtherFormatsAndBadRangesDropped",
                   {{1, 48000, 48000, DeviceSampleFormat::i24},
                    {1, 48000, 44100, DeviceSampleFormat::f32},
                    {1, 4000, 7999, DeviceSampleFormat::f32},
                    {1, 96001, 192000, DeviceSampleFormat::f32},
                    {2, 22050, 22050, DeviceSampleFormat::i16}},
                   {22050, 2, SampleKind::i16}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputConfigChoiceTest, NoUsableConfiguration) {
    // Four ways to end up with nothing: no ranges at all, only i24 and u8, a range that ends at
    // 7999, and a minimum above its maximum. The error is the same for each.
    const std::vector<std::vector<InputConfigRange>> cases = {
        {},
        {{2, 48000, 48000, DeviceSampleFormat::i24}, {1, 8000, 48000, DeviceSampleFormat::u8}},
        {{1, 4000, 7999, DeviceSampleFormat::f32}},
        {{1, 48000, 16000, DeviceSampleFormat::f32}},
    };
    for (const auto& ranges : cases) {
        auto chosen = choose_input_config(ranges);
        ASSERT_FALSE(chosen.has_value());
        EXPECT_EQ(chosen.error(),
                  base::AppError(base::AppError::Kind::MicUnavailable, "no usable input configuration"));
    }
}

// Both 16-bit forms scale by 32768, the unsigned one after taking 32768 off: 65535 becomes 32767 /
// 32768 = 0.999969482421875. Full scale therefore reaches -1 but stays just below +1. These values
// are exact in a float, so plain equality works.
TEST(SampleConversionTest, SixteenBitEndsAndMiddle) {
    EXPECT_EQ(sample_to_float(std::int16_t{-32768}), -1.0f);
    EXPECT_EQ(sample_to_float(std::int16_t{0}), 0.0f);
    EXPECT_EQ(sample_to_float(std::int16_t{32767}), 0.999969482421875f);
    EXPECT_EQ(sample_to_float(std::uint16_t{0}), -1.0f);
    EXPECT_EQ(sample_to_float(std::uint16_t{32768}), 0.0f);
    EXPECT_EQ(sample_to_float(std::uint16_t{65535}), 0.999969482421875f);
    EXPECT_EQ(sample_to_float(0.25f), 0.25f);
}

TEST(SampleConversionTest, DownmixAveragesGroupsAndKeepsAShortLastGroup) {
    // The pairs average to 0 and 0.5; the fifth sample is a group of its own and is divided by 1,
    // not 2, so it stays 0.25.
    SampleBuffer stereo = {0.5f, -0.5f, 1.0f, 0.0f, 0.25f};
    downmix_to_mono(stereo, 2);
    EXPECT_EQ(stereo, (SampleBuffer{0.0f, 0.5f, 0.25f}));

    SampleBuffer three = {0.3f, 0.6f, 0.9f, 1.0f, 0.5f};
    downmix_to_mono(three, 3);
    // Guards the indexing below. Five samples in threes make two groups, the last being (1.0 +
    // 0.5) / 2 = 0.75.
    ASSERT_EQ(three.size(), 2u);
    EXPECT_FLOAT_EQ(three[0], 0.6f);
    EXPECT_FLOAT_EQ(three[1], 0.75f);

    SampleBuffer mono = {0.1f, 0.2f};
    downmix_to_mono(mono, 1);
    EXPECT_EQ(mono, (SampleBuffer{0.1f, 0.2f}));
}

TEST(SampleConversionTest, MonoBufferFromEachDeviceFormat) {
    // The second pair is 0 and 16384 / 32768 = 0.5, which average to 0.25.
    std::vector<std::int16_t> i16 = {-32768, 32767, 0, 16384};
    EXPECT_EQ(to_mono_buffer(platform::SampleData(std::span<const std::int16_t>(i16)), 2),
              (SampleBuffer{(-1.0f + 0.999969482421875f) / 2, 0.25f}));
    std::vector<std::uint16_t> u16 = {0, 65535, 32768};
    EXPECT_EQ(to_mono_buffer(platform::SampleData(std::span<const std::uint16_t>(u16)), 1),
              (SampleBuffer{-1.0f, 0.999969482421875f, 0.0f}));
    std::vector<float> f32 = {};
    EXPECT_TRUE(to_mono_buffer(platform::SampleData(std::span<const float>(f32)), 2).empty());
}

// The bits of every sample, so that a signed zero or a NaN that differs counts too.
template <typename Buffer>
std::vector<std::uint32_t> sample_bits(const Buffer& samples) {
    // Copying the bytes avoids reading floats through an integer pointer; it needs contiguous
    // samples of four bytes.
    std::vector<std::uint32_t> bits(samples.size());
    std::memcpy(bits.data(), samples.data(), samples.size() * sizeof(float));
    return bits;
}

TEST(SampleConversionTest, MonoBufferIsBitForBitTheDownmixOfTheConvertedSamples) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> word(0, 65535);
    // Levels beyond 1 would expose clamping done on one path alone.
    std::uniform_real_distribution<float> level(-1.5f, 1.5f);
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // Channel counts with and without a short last group, in each device format.
    for (const std::uint16_t channels : std::initializer_list<std::uint16_t>{0, 1, 2, 3, 6}) {
        // Both 7 and 3841 leave one sample over when divided by 2, 3 or 6, so the last group is
        // short there.
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{3841}}) {
            std::vector<std::int16_t> i16(count);
            std::vector<std::uint16_t> u16(count);
            std::vector<float> f32(count);
            for (std::size_t i = 0; i < count; ++i) {
                const int w = word(random);
                i16[i] = static_cast<std::int16_t>(w - 32768);
                u16[i] = static_cast<std::uint16_t>(w);
                // Every stretch of 97 samples opens with the five special values. At indexes 2 and
                // 3 the two infinities share a stereo pair, whose sum is NaN, so a computed NaN is
                // compared too.
                f32[i] = i % 97 < 5 ? specials[i % 97] : level(random);
            }
            const auto expect_downmix = [&](const auto& device) {
                SampleBuffer converted;
                for (const auto sample : device) {
                    converted.push_back(sample_to_float(sample));
                }
                downmix_to_mono(converted, channels);
                using Sample = typename std::decay_t<decltype(device)>::value_type;
                const SampleBuffer mono =
                    to_mono_buffer(platform::SampleData(std::span<const Sample>(device)), channels);
                EXPECT_EQ(sample_bits(mono), sample_bits(converted)) << channels << " channels, " << count;
            };
            expect_downmix(i16);
            expect_downmix(u16);
            expect_downmix(f32);
        }
    }
}

}  // namespace
}  // namespace quorvale::audio
