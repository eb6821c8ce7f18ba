/*
 * Turns a decoded FFmpeg buffer of any plain PCM layout into one mono float channel. mix_to_mono()
 * looks at the frame's sample format and picks a mix() instance for the sample type and memory
 * layout, and the to_float() overloads then scale that type to ±1.0. Planar float takes a separate
 * SSE2 path that must give the same results as the general one. The output vector is resized and
 * overwritten, so a caller can pass the same one for each buffer.
 */
#include "audio/import_decode/mono_mix.hpp"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "audio/encoder/pcm16.hpp"

namespace quorvale::audio::import_decode {
namespace {

// Unsigned bytes have their silence at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
float to_float(std::uint8_t sample) {
    return (static_cast<float>(sample) - 128.0F) * (1.0F / 128.0F);
}
float to_float(std::int16_t sample) {
    return encoder::from_pcm16(sample);
}
// A double holds each 32-bit integer exactly, so the only rounding is the final cast: -2147483648
// gives -1.0, and 2147483647 rounds to 1.0.
float to_float(std::int32_t sample) {
    return static_cast<float>(static_cast<double>(sample) * (1.0 / 2147483648.0));
}
float to_float(std::int64_t sample) {
    return static_cast<float>(static_cast<double>(sample) * (1.0 / 9223372036854775808.0));
}
// A damaged packet can decode to infinities or NaN, which would stay in the resampler's running sums
// for the rest of the stream: they become silence.
float to_float(float sample) {
    return std::isfinite(sample) ? sample : 0.0F;
}
float to_float(double sample) {
    return std::isfinite(sample) ? static_cast<float>(sample) : 0.0F;
}

// Sample i of channel c lies at planes[c][i] (planar) or planes[0][i * channels + c] (interleaved).
template <typename Sample, bool planar>
void mix(const AVFrame& frame, std::vector<float>& mono) {
    // nb_samples counts per channel, not over all channels. TrackDecoder::next() has already
    // refused a negative count, which would turn huge in this cast, and a channel count below 1,
    // which would make the divisor 0.
    const auto count = static_cast<std::size_t>(frame.nb_samples);
    const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
    mono.resize(count);
    const auto sample_at = [&](std::size_t c, std::size_t i) {
        if constexpr (planar) {
            // extended_data, unlike data, also reaches the planes beyond the eighth channel.
            return to_float(reinterpret_cast<const Sample*>(frame.extended_data[c])[i]);
        } else {
            // In stereo, sample 3 of channel 1 is at index 3 * 2 + 1 = 7 of the single plane.
            return to_float(reinterpret_cast<const Sample*>(frame.extended_data[0])[i * channels + c]);
        }
    };
    if (channels == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            mono[i] = sample_at(0, i);
        }
        return;
    }
    // Silent channels count in the divisor too: 0.6 on one of six channels comes out as 0.1. In
    // return, channels within ±1.0 cannot add up to a mean beyond full scale.
    const auto divisor = static_cast<float>(channels);
    for (std::size_t i = 0; i < count; ++i) {
        float sum = 0.0F;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += sample_at(c, i);
        }
        mono[i] = sum / divisor;
    }
}

// Planar float, the decoders' usual output: the same sums in the same order as mix() makes, four samples
// a step, a sample that is no finite number masked to 0 as to_float() makes it.
void mix_planar_float(const AVFrame& frame, std::vector<float>& mono) {
    const auto count = static_cast<std::size_t>(frame.nb_samples);
    const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
    mono.resize(count);
    if (channels == 1) {
        // One channel needs no sum or division, so the general path does the plain copy and still
        // silences non-finite samples.
        mix<float, true>(frame, mono);
        return;
    }
    // All bits but the sign, so that the AND in finite() yields the absolute value.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 divisor = _mm_set1_ps(static_cast<float>(channels));
    // Compares |x| < infinity in each lane. The comparison is false for an infinity and for NaN,
    // which makes that lane's mask all zeros and the sample 0.0; a finite sample meets a mask of
    // all ones and keeps its bits.
    const auto finite = [&](const float* at) {
        const __m128 x = _mm_loadu_ps(at);
        return _mm_and_ps(x, _mm_cmplt_ps(_mm_and_ps(x, magnitude), infinity));
    };
    std::size_t i = 0;
    // With 10 samples, the steps start at 0 and 4, and the scalar loop below takes 8 and 9.
    // Writing i + 4 <= count rather than i <= count - 4 keeps the unsigned arithmetic from
    // wrapping for buffers shorter than four.
    for (; i + 4 <= count; i += 4) {
        __m128 sum = _mm_setzero_ps();
        for (std::size_t c = 0; c < channels; ++c) {
            sum = _mm_add_ps(sum, finite(reinterpret_cast<const float*>(frame.extended_data[c]) + i));
        }
        // A true division, as in mix(): multiplying by a rounded reciprocal, such as that of 3,
        // could change the last bit. The unaligned store lets mono's memory start at any float.
        _mm_storeu_ps(mono.data() + i, _mm_div_ps(sum, divisor));
    }
    const auto scalar_divisor = static_cast<float>(channels);
    for (; i < count; ++i) {
        float sum = 0.0F;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += to_float(reinterpret_cast<const float*>(frame.extended_data[c])[i]);
        }
        mono[i] = sum / scalar_divisor;
    }
}

}  // namespace

bool mix_to_mono(const AVFrame& frame, std::vector<float>& mono) {
    switch (static_cast<AVSampleFormat>(frame.format)) {
        case AV_SAMPLE_FMT_U8:
            mix<std::uint8_t, false>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_S16:
            mix<std::int16_t, false>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_S32:
            mix<std::int32_t, false>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_S64:
            mix<std::int64_t, false>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_FLT:
            mix<float, false>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_DBL:
            mix<double, false>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_U8P:
            mix<std::uint8_t, true>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_S16P:
            mix<std::int16_t, true>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_S32P:
            mix<std::int32_t, true>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_S64P:
            mix<std::int64_t, true>(frame, mono);
            return true;
        case AV_SAMPLE_FMT_FLTP:
            mix_planar_float(frame, mono);
            return true;
        case AV_SAMPLE_FMT_DBLP:
            mix<double, true>(frame, mono);
            return true;
        // Leaves mono as it was; the conversion reports the false as audio that could not be
        // decoded.
        default:
            return false;
    }
}

}  // namespace quorvale::audio::import_decode
