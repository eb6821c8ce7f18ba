#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/failure.hpp"

namespace quorvale::audio {

float soft_clip(float sum) {
    if (!std::isfinite(sum)) {
        return 0.0f;
    }
    constexpr float knee = 0.891f;
    constexpr float width = 0.109f;
    const float magnitude = std::fabs(sum);
    if (magnitude <= knee) {
        return sum;
    }
    const float clipped = std::min(1.0f, knee + width * std::tanh((magnitude - knee) / width));
    return std::copysign(clipped, sum);
}

void MixerInput::push(std::span<const float> samples) {
    scratch.clear();
    resampler.process(samples, scratch);
    pending.insert(pending.end(), scratch.begin(), scratch.end());
}

void MixerInput::flush() {
    if (flushed) {
        return;
    }
    scratch.clear();
    resampler.flush(scratch);
    pending.insert(pending.end(), scratch.begin(), scratch.end());
    flushed = true;
}

MixerState::MixerState(MixerInput mic, std::optional<MixerInput> system, std::size_t max_system_lead,
                       std::size_t mic_wait)
    : mic_(std::move(mic)),
      system_(std::move(system)),
      max_system_lead_(max_system_lead),
      mic_wait_(mic_wait) {}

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
    std::deque<float>& pending = system_->pending;
    if (pending.size() > allowed) {
        pending.erase(pending.begin(),
                      pending.begin() + static_cast<std::ptrdiff_t>(pending.size() - allowed));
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
    std::deque<float>& mic = mic_.pending;
    const std::size_t from_mic = std::min(n, mic.size());
    const std::size_t from_system = system_ ? std::min(n, system_->pending.size()) : 0;
    SampleBuffer out(n);
    auto mic_at = mic.begin();
    if (from_system > 0) {
        auto system_at = system_->pending.begin();
        for (std::size_t i = 0; i < n; ++i) {
            float sum = 0.0f;
            if (i < from_system) {
                sum += *system_at++;
            }
            if (i < from_mic) {
                sum += *mic_at++;
            }
            out[i] = soft_clip(sum);
        }
        system_->pending.erase(system_->pending.begin(),
                               system_->pending.begin() + static_cast<std::ptrdiff_t>(from_system));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            float sum = 0.0f;
            if (i < from_mic) {
                sum += *mic_at++;
            }
            out[i] = soft_clip(sum);
        }
    }
    mic.erase(mic.begin(), mic.begin() + static_cast<std::ptrdiff_t>(from_mic));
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
