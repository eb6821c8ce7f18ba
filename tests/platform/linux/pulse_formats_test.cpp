/*
 * Pins down how PulseAudio sample formats map to the program's own and back, including which of
 * them have no counterpart.
 */
#include "platform/linux/pulse_formats.hpp"

#include <gtest/gtest.h>

namespace quorvale::platform::linux_audio {
namespace {

TEST(PulseFormatsTest, DevicesAreOfferedInTheirOwnFormatOrAsFloat) {
    EXPECT_EQ(offered_format_of(PA_SAMPLE_FLOAT32NE), DeviceSampleFormat::f32);
    EXPECT_EQ(offered_format_of(PA_SAMPLE_S16NE), DeviceSampleFormat::i16);
    // The server converts these to float for the stream.
    for (pa_sample_format_t other : {PA_SAMPLE_S24NE, PA_SAMPLE_S32NE, PA_SAMPLE_U8, PA_SAMPLE_ALAW,
                                     PA_SAMPLE_S16RE, PA_SAMPLE_FLOAT32RE}) {
        EXPECT_EQ(offered_format_of(other), DeviceSampleFormat::f32) << pa_sample_format_to_string(other);
    }
    // Unlike the offered format, this lookup has no float fallback: 24-bit samples in 32-bit words
    // keep i24, and mu-law gives nullopt.
    EXPECT_EQ(device_format_of(PA_SAMPLE_S24_32NE), DeviceSampleFormat::i24);
    EXPECT_EQ(device_format_of(PA_SAMPLE_ULAW), std::nullopt);
}

TEST(PulseFormatsTest, StreamsRecordFloatOrSigned16Only) {
    EXPECT_EQ(server_format_of(DeviceSampleFormat::f32), PA_SAMPLE_FLOAT32NE);
    EXPECT_EQ(server_format_of(DeviceSampleFormat::i16), PA_SAMPLE_S16NE);
    // A device may thus be known as i24 although no i24 stream exists; offered_format_of turns
    // S24NE into f32, which does have a server format.
    EXPECT_EQ(server_format_of(DeviceSampleFormat::u16), std::nullopt);
    EXPECT_EQ(server_format_of(DeviceSampleFormat::i24), std::nullopt);
}

}  // namespace
}  // namespace quorvale::platform::linux_audio
