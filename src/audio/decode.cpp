#include "audio/decode.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/aac_track.hpp"
#include "audio/page_advice.hpp"
#include "audio/encoder/aac.hpp"
#include "audio/encoder/aac_config.hpp"
#include "audio/mp4/reader.hpp"
#include "audio/resampler.hpp"
#include "base/failure.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

constexpr std::uint32_t output_rate = 16000;

std::unexpected<AppError> invalid(const char* text) {
    return base::fail(AppError::Kind::AudioInvalid, text);
}

// An hour's samples fill 230 MB, freshly mapped: faulted in 4 KiB at a time, their pages cost more than the
// decoding itself. Huge pages, where the kernel grants them on asking, take a five-hundredth of the faults.
void prefer_huge_pages(void* at, std::size_t size) {
    advise_whole_pages(at, size, std::size_t{4} << 20, MADV_HUGEPAGE);
}

// The mean of the frame's channels, summed from 0 in channel order.
std::span<const float> mix_down(const encoder::DecodedFrame& frame, std::vector<float>& mono) {
    const std::size_t channels = frame.channels.size();
    mono.assign(frame.samples, 0.0F);
    float* const into = mono.data();
    for (std::size_t c = 0; c < channels; ++c) {
        const float* const from = frame.channels[c];
        for (std::size_t i = 0; i < frame.samples; ++i) {
            into[i] += from[i];
        }
    }
    const auto divisor = static_cast<float>(channels);
    for (std::size_t i = 0; i < frame.samples; ++i) {
        into[i] /= divisor;
    }
    return mono;
}

// Not a number becomes 0, and the rest is held to [-1, 1], as the samples are made.
void bound_samples(std::span<float> samples) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps(-1.0F);
    const __m128 high = _mm_set1_ps(1.0F);
    for (; i + 4 <= samples.size(); i += 4) {
        const __m128 x = _mm_loadu_ps(samples.data() + i);
        const __m128 number = _mm_and_ps(x, _mm_cmpord_ps(x, x));
        _mm_storeu_ps(samples.data() + i, _mm_min_ps(_mm_max_ps(number, low), high));
    }
#endif
    for (; i < samples.size(); ++i) {
        const float value = samples[i];
        samples[i] = std::isnan(value) ? 0.0F : std::clamp(value, -1.0F, 1.0F);
    }
}

}  // namespace

base::Result<std::vector<float>> decode_m4a_to_pcm16k(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_decode_input) {
        return invalid("not a valid m4a file");
    }
    auto movie = mp4::read_movie(bytes);
    if (!movie) {
        return invalid("not a valid m4a file");
    }
    const mp4::Track* track = find_aac_track(*movie);
    if (track == nullptr || !track->audio->es) {
        return invalid("no AAC track");
    }
    const auto& specific = track->audio->es->decoder_specific_info;
    const auto config = parse_audio_specific_config(specific);
    if (unusable_config_reason(config)) {
        return invalid("no AAC track");
    }
    const auto count = track->sample_count();
    if (!count) {
        return invalid("not a valid m4a file");
    }
    auto decoder = TRY(encoder::AacDecoder::open(specific));
    const std::uint32_t input_rate = *sampling_frequency(config->frequency_index);
    auto resampler = TRY(resampler_new(input_rate, output_rate));

    // Room for what the track should give, so the output is not moved as it grows; capped by what the input
    // size can honestly hold, so that a damaged sample count cannot ask for a huge buffer.
    std::vector<float> output;
    const std::uint64_t expected =
        std::uint64_t{*count} * encoder::aac_frame_samples * output_rate / input_rate + output_rate;
    output.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(expected, std::uint64_t{bytes.size()} * 16)));
    prefer_huge_pages(output.data(), output.capacity() * sizeof(float));
    std::vector<float> mono;
    bool decoded_any = false;
    std::optional<AppError> failure;
    mp4::SampleReader samples(*track, bytes);
    for (std::uint32_t number = 1; number <= *count; ++number) {
        auto sample = samples.read(number);
        if (!sample || !*sample) {
            return invalid("not a valid m4a file");
        }
        const auto decoded = decoder.decode((*sample)->bytes, [&](const encoder::DecodedFrame& frame) {
            if (failure) {
                return;
            }
            // A stream with spectral band replication decodes at twice the rate its configuration names.
            if (frame.sample_rate != resampler.from_rate()) {
                if (decoded_any) {
                    failure = AppError(AppError::Kind::AudioInvalid, "AAC decode failed");
                    return;
                }
                auto replaced = resampler_new(frame.sample_rate, output_rate);
                if (!replaced) {
                    failure = replaced.error();
                    return;
                }
                resampler = std::move(*replaced);
            }
            decoded_any = true;
            const std::size_t made = output.size();
            // A mono frame goes to the resampler as the decoder left it.
            resampler.process(frame.channels.size() == 1 ? std::span(frame.channels[0], frame.samples)
                                                         : mix_down(frame, mono),
                              output);
            bound_samples(std::span(output).subspan(made));
        });
        if (!decoded) {
            return base::fail(decoded.error());
        }
        if (failure) {
            return base::fail(*failure);
        }
    }
    const std::size_t made = output.size();
    resampler.flush(output);
    bound_samples(std::span(output).subspan(made));
    return output;
}

}  // namespace quorvale::audio
