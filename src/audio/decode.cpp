#include "audio/decode.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "audio/aac_track.hpp"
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
            const std::size_t channels = frame.channels.size();
            mono.resize(frame.samples);
            for (std::size_t i = 0; i < frame.samples; ++i) {
                float sum = 0;
                for (const float* channel : frame.channels) {
                    sum += channel[i];
                }
                mono[i] = sum / static_cast<float>(channels);
            }
            resampler.process(mono, output);
        });
        if (!decoded) {
            return base::fail(decoded.error());
        }
        if (failure) {
            return base::fail(*failure);
        }
    }
    resampler.flush(output);
    for (float& value : output) {
        value = std::isnan(value) ? 0.0F : std::clamp(value, -1.0F, 1.0F);
    }
    return output;
}

}  // namespace quorvale::audio
