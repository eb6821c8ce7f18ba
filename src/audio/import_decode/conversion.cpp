#include "audio/import_decode/conversion.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "audio/import_decode/import_messages.hpp"
#include "audio/import_decode/mono_mix.hpp"
#include "audio/import_decode/track_decoder.hpp"
#include "audio/resampler.hpp"
#include "base/failure.hpp"

namespace quorvale::audio::import_decode {
namespace {

constexpr std::array<std::uint32_t, 6> encoder_rates{16000, 22050, 24000, 32000, 44100, 48000};

// What a conversion holds once the first buffer has told the source's format.
struct Output {
    std::uint32_t target_rate;
    Resampler resampler;
    std::unique_ptr<encoder::AudioEncoder> encoder;
    std::uint64_t pushed = 0;
    std::vector<float> resampled;

    base::Status push(std::span<const float> samples) {
        if (samples.empty()) {
            return {};
        }
        TRY(encoder->push(samples));
        pushed += samples.size();
        return {};
    }

    base::Status push_resampled() {
        TRY(push(resampled));
        resampled.clear();
        return {};
    }
};

}  // namespace

std::uint32_t target_rate_for(std::uint32_t source_rate) {
    for (std::uint32_t rate : encoder_rates) {
        if (rate == source_rate) {
            return rate;
        }
    }
    return 48000;
}

base::Status check_decodable(AudioFile& file) {
    const AudioTrack* track = first_audio_track(file.tracks(), false);
    if (track == nullptr) {
        return import_failed(no_audio_track_message);
    }
    TRY(TrackDecoder::open(file, *track));
    return {};
}

base::Result<std::uint64_t> convert_to_m4a(AudioFile& file, const std::filesystem::path& target,
                                           const encoder::EncoderFactory& encoders,
                                           std::uint64_t output_limit_seconds) {
    const AudioTrack* track = first_audio_track(file.tracks(), true);
    if (track == nullptr) {
        return import_failed(no_audio_track_message);
    }
    auto decoder = TRY(TrackDecoder::open(file, *track));
    std::optional<Output> output;
    std::uint64_t limit = 0;
    std::vector<float> mono;
    while (true) {
        auto next = TRY(decoder.next());
        const AVFrame* frame = next;
        if (frame == nullptr) {
            break;
        }
        const auto rate = static_cast<std::uint32_t>(frame->sample_rate);
        if (!output) {
            const std::uint32_t target_rate = target_rate_for(rate);
            auto resampler = TRY(resampler_new(rate, target_rate));
            auto encoder = TRY(encoders(target, target_rate, 1));
            output.emplace(Output{target_rate, std::move(resampler), std::move(encoder), 0, {}});
            limit = std::uint64_t{target_rate} * output_limit_seconds;
        } else if (rate != output->resampler.from_rate()) {
            // The stream changed its rate: what the old resampler still owes goes out first.
            output->resampler.flush(output->resampled);
            TRY(output->push_resampled());
            auto resampler = TRY(resampler_new(rate, output->target_rate));
            output->resampler = std::move(resampler);
        }
        if (!mix_to_mono(*frame, mono)) {
            return import_failed(not_decoded_message);
        }
        if (output->resampler.from_rate() == output->target_rate) {
            // A resampler between equal rates only copies: the mix goes to the encoder as it is.
            TRY(output->push(mono));
        } else {
            output->resampler.process(mono, output->resampled);
            TRY(output->push_resampled());
        }
        if (output->pushed > limit) {
            return import_failed(too_long_message);
        }
    }
    if (!output) {
        return import_failed(no_audio_message);
    }
    output->resampler.flush(output->resampled);
    TRY(output->push_resampled());
    auto written = TRY(output->encoder->finish());
    if (written == 0) {
        return import_failed(no_audio_message);
    }
    return written;
}

}  // namespace quorvale::audio::import_decode
