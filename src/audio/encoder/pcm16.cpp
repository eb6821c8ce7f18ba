#include "audio/encoder/pcm16.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace quorvale::audio::encoder {

std::int16_t to_pcm16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const float scaled = std::clamp(sample, -1.0F, 1.0F) * 32767.0F;
    // Halves away from zero; exact here, as |scaled| stays far below 2^23.
    return static_cast<std::int16_t>(scaled + (scaled < 0.0F ? -0.5F : 0.5F));
}

void to_pcm16_block(std::span<const float> samples, std::int16_t* out) {
    // Eight samples a step, four to a register, without the branch on the sign that speech makes
    // unpredictable: the same clamp, scale and half added with the sample's sign, truncated. A NaN's lane
    // is masked to 0.
    const __m128 low = _mm_set1_ps(-1.0F);
    const __m128 high = _mm_set1_ps(1.0F);
    const __m128 full_scale = _mm_set1_ps(32767.0F);
    const __m128 sign = _mm_set1_ps(-0.0F);
    const __m128 half = _mm_set1_ps(0.5F);
    const auto four = [&](const float* at) {
        const __m128 x = _mm_loadu_ps(at);
        const __m128 number = _mm_cmpord_ps(x, x);
        const __m128 scaled = _mm_mul_ps(_mm_min_ps(_mm_max_ps(x, low), high), full_scale);
        const __m128 rounded = _mm_add_ps(scaled, _mm_or_ps(_mm_and_ps(scaled, sign), half));
        return _mm_and_si128(_mm_cvttps_epi32(rounded), _mm_castps_si128(number));
    };
    const float* in = samples.data();
    const std::size_t count = samples.size();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // Every value lies within ±32767, so packing never saturates.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(four(in + i), four(in + i + 4)));
    }
    for (; i < count; ++i) {
        out[i] = to_pcm16(in[i]);
    }
}

void from_pcm16_block(std::span<const std::int16_t> samples, float* out) {
    // Eight samples a step, sign-extended to 32 bits, converted and scaled by a power of two: each step
    // is exact, so every value is the one from_pcm16(sample) gives.
    const __m128 scale = _mm_set1_ps(1.0F / 32768.0F);
    const std::int16_t* in = samples.data();
    const std::size_t count = samples.size();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(eight, eight), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(eight, eight), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    }
    for (; i < count; ++i) {
        out[i] = from_pcm16(in[i]);
    }
}

}  // namespace quorvale::audio::encoder
