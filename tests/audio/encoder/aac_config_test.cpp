/*
 * Checks the lookup between sampling rates and their AAC indices, and the packing and parsing of
 * the AudioSpecificConfig bytes that use those indices. Expected bytes are written out by hand, so
 * packer and parser cannot agree on a shared mistake unnoticed.
 */
#include "audio/encoder/aac_config.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvale::audio {
namespace {

TEST(SamplingFrequencyTable, HoldsTheThirteenRatesInOrder) {
    const std::vector<std::uint32_t> rates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};
    for (std::size_t i = 0; i < rates.size(); ++i) {
        EXPECT_EQ(sampling_frequency_index(rates[i]), i) << rates[i];
        EXPECT_EQ(sampling_frequency(static_cast<std::uint8_t>(i)), rates[i]);
    }
    // 47999 shows that a near miss is not rounded to 48000.
    for (std::uint32_t other : {0U, 50000U, 47999U, 192000U}) {
        EXPECT_FALSE(sampling_frequency_index(other)) << other;
    }
    EXPECT_FALSE(sampling_frequency(13));
    EXPECT_FALSE(sampling_frequency(15));
}

TEST(AudioSpecificConfig, PacksObjectTypeIndexAndChannels) {
    // Five bits of object type, four of index, four of channels, three zeros: 00010 0011 0001 000
    // is 0x11 0x88.
    EXPECT_EQ(audio_specific_config(2, 3, 1), (std::array<std::uint8_t, 2>{0x11, 0x88}));
    EXPECT_EQ(audio_specific_config(2, 8, 1), (std::array<std::uint8_t, 2>{0x14, 0x08}));
    EXPECT_EQ(audio_specific_config(2, 4, 2), (std::array<std::uint8_t, 2>{0x12, 0x10}));
}

TEST(AudioSpecificConfig, ParsesWhatItPacksAndRefusesShortInput) {
    const auto bytes = audio_specific_config(2, 11, 7);
    const auto parsed = parse_audio_specific_config(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->object_type, 2);
    EXPECT_EQ(parsed->frequency_index, 11);
    EXPECT_EQ(parsed->channel_config, 7);

    // An escaped object type (31 + 6 bits) and an explicit 24-bit frequency.
    const std::vector<std::uint8_t> escaped{0xF8, 0x1F, 0x80, 0x00, 0x01, 0x10};
    const auto wide = parse_audio_specific_config(escaped);
    ASSERT_TRUE(wide);
    // The six bits after the escape are 0, and 32 + 0 gives 32. The next four bits, 1111, are the
    // index that announces an explicit frequency.
    EXPECT_EQ(wide->object_type, 32);
    EXPECT_EQ(wide->frequency_index, 15);

    EXPECT_FALSE(parse_audio_specific_config({}));
    // One byte ends three bits into the frequency index.
    const std::vector<std::uint8_t> one{0x11};
    EXPECT_FALSE(parse_audio_specific_config(one));
}

}  // namespace
}  // namespace quorvale::audio
