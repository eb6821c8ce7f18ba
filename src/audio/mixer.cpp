#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/failure.hpp"

namespace quorvale::audio {

namespace {

constexpr float kKnee = 0.891f;

// soft_clip with its common case, a sum inside the knee, decided in line; a NaN fails the test too.
float clip(float sum) {
    return std::fabs(sum) <= kKnee ? sum : soft_clip(sum);
}

}  // namespace

float soft_clip(float sum) {
    if (!std::isfinite(sum)) {
        return 0.0f;
    }
    constexpr float knee = kKnee;
    constexpr float width = 0.109f;
    const float magnitude = std::fabs(sum);
    if (magnitude <= knee) {
        return sum;
    }
    const float clipped = std::min(1.0f, knee + width * std::tanh((magnitude - knee) / width));
    return std::copysign(clipped, sum);
}

void MixerInput::push(std::span<const float> samples) {
    resampler.process(samples, pending.for_appending());
}

void MixerInput::flush() {
    if (flushed) {
        return;
    }
    resampler.flush(pending.for_appending());
    flushed = true;
}

MixerState::MixerState(MixerInput mic, std::optional<MixerInput> system, std::size_t max_system_lead,
                       std::size_t mic_wait)
    : mic_(std::move(mic)),
      system_(std::move(system)),
      max_system_lead_(max_system_lead),
      mic_wait_(mic_wait) {
    // A second of each input, several times the lead and the wait: the buffers take their size at the
    // start, not in steps whenever a late wake-up queues more than ever before in a long recording.
    mic_.pending.reserve(kMixRate);
    if (system_) {
        system_->pending.reserve(kMixRate);
    }
}

void MixerState::push_mic(std::span<const float> samples) {
    mic_.push(samples);
}

void MixerState::push_system(std::span<const float> samples) {
    if (!system_) {
        return;
    }
    system_->push(samples);
    cap_system_lead();
}

void MixerState::cap_system_lead() {
    const std::size_t mic_pending = mic_.pending.size();
    const std::size_t allowed = mic_pending > std::numeric_limits<std::size_t>::max() - max_system_lead_
                                    ? std::numeric_limits<std::size_t>::max()
                                    : mic_pending + max_system_lead_;
    PendingSamples& pending = system_->pending;
    if (pending.size() > allowed) {
        pending.drop_front(pending.size() - allowed);
    }
}

void MixerState::end_system() {
    if (system_) {
        system_->flush();
    }
}

void MixerState::end_all() {
    mic_.flush();
    end_system();
}

SampleBuffer MixerState::mix_pending() {
    const std::size_t m = mic_.pending.size();
    std::size_t n = 0;
    if (!system_) {
        n = m;
    } else {
        const std::size_t s = system_->pending.size();
        if (mic_.flushed || system_->flushed) {
            n = std::max(m, s);
        } else if (s == 0 && m > mic_wait_) {
            n = m - mic_wait_;
        } else {
            n = std::min(m, s);
        }
    }

    // Each output is 0 + system + microphone, either left out once its side has run dry, as when the
    // samples were taken one at a time; both sides are read in place and let go of in one go.
    const std::span<const float> mic_samples = mic_.pending.samples();
    const std::span<const float> system_samples =
        system_ ? system_->pending.samples() : std::span<const float>();
    const std::size_t from_mic = std::min(n, mic_samples.size());
    const std::size_t from_system = std::min(n, system_samples.size());
    const std::size_t from_both = std::min(from_mic, from_system);
    SampleBuffer out(n);
    std::size_t i = 0;
    for (; i < from_both; ++i) {
        out[i] = clip(0.0f + system_samples[i] + mic_samples[i]);
    }
    for (; i < from_system; ++i) {
        out[i] = clip(0.0f + system_samples[i]);
    }
    for (; i < from_mic; ++i) {
        out[i] = clip(0.0f + mic_samples[i]);
    }
    for (; i < n; ++i) {
        out[i] = clip(0.0f);
    }
    if (system_) {
        system_->pending.drop_front(from_system);
    }
    mic_.pending.drop_front(from_mic);
    return out;
}

base::Result<MixerState> mixer_source_new(std::uint32_t mic_rate, std::optional<std::uint32_t> system_rate,
                                          std::size_t max_system_lead, std::size_t mic_wait) {
    auto mic = TRY(resampler_new(mic_rate, kMixRate));
    std::optional<MixerInput> system;
    if (system_rate) {
        auto resampler = TRY(resampler_new(*system_rate, kMixRate));
        system.emplace(std::move(resampler));
    }
    return MixerState(MixerInput(std::move(mic)), std::move(system), max_system_lead, mic_wait);
}

}  // namespace quorvale::audio
