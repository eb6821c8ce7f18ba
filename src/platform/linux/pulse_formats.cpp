/*
 * Translates sample formats between PulseAudio and the device library. Both formats
 * offered_format_of can return are ones server_format_of accepts, so an offered format can be
 * recorded in.
 */
#include "platform/linux/pulse_formats.hpp"

namespace quorvale::platform::linux_audio {

std::optional<DeviceSampleFormat> device_format_of(pa_sample_format_t format) {
    switch (format) {
        case PA_SAMPLE_FLOAT32NE:
            return DeviceSampleFormat::f32;
        case PA_SAMPLE_S16NE:
            return DeviceSampleFormat::i16;
        case PA_SAMPLE_U8:
            return DeviceSampleFormat::u8;
        // Packed three-byte samples and 24 bits in a four-byte word share one name, so i24 does
        // not tell the layout.
        case PA_SAMPLE_S24NE:
        case PA_SAMPLE_S24_32NE:
            return DeviceSampleFormat::i24;
        case PA_SAMPLE_S32NE:
            return DeviceSampleFormat::i32;
        default:
            return std::nullopt;
    }
}

DeviceSampleFormat offered_format_of(pa_sample_format_t format) {
    std::optional<DeviceSampleFormat> own = device_format_of(format);
    // An unknown format is an empty optional, unequal to i16, and so becomes f32, as u8 does.
    if (own == DeviceSampleFormat::i16) {
        return DeviceSampleFormat::i16;
    }
    return DeviceSampleFormat::f32;
}

std::optional<pa_sample_format_t> server_format_of(DeviceSampleFormat format) {
    switch (format) {
        case DeviceSampleFormat::f32:
            return PA_SAMPLE_FLOAT32NE;
        case DeviceSampleFormat::i16:
            return PA_SAMPLE_S16NE;
        default:
            return std::nullopt;
    }
}

}  // namespace quorvale::platform::linux_audio
