#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "audio/pending_samples.hpp"
#include "audio/resampler.hpp"
#include "audio/source.hpp"
#include "base/error.hpp"

namespace quorvale::audio {

// The rate of every mix.
inline constexpr std::uint32_t kMixRate = 48000;
// How far system audio may run ahead of the microphone: 200 ms.
inline constexpr std::size_t kMaxSystemLead = 9600;
// How much microphone audio is held back for system audio that may still come: 100 ms.
inline constexpr std::size_t kMicWait = 4800;

// A sum of the two inputs brought back into [-1, 1]: unchanged up to 0.891, a tanh knee above it;
// NaN and infinities become 0.
float soft_clip(float sum);

// One input of the mixer: its samples at the mix rate, received but not yet mixed.
struct MixerInput {
    explicit MixerInput(Resampler resampler) : resampler(std::move(resampler)) {}

    // Resamples a buffer onto pending.
    void push(std::span<const float> samples);
    // Adds the resampler's tail to pending, once.
    void flush();

    Resampler resampler;
    PendingSamples pending;
    bool flushed = false;
};

// Lines the microphone and the system audio up and mixes what can go out.
class MixerState {
public:
    MixerState(MixerInput mic, std::optional<MixerInput> system, std::size_t max_system_lead,
               std::size_t mic_wait);

    void push_mic(std::span<const float> samples);
    // Also drops the oldest system samples beyond the allowed lead over the microphone.
    void push_system(std::span<const float> samples);
    // The system input ended: its tail joins pending and the microphone is no longer held back.
    void end_system();
    // Both inputs ended: every tail joins pending.
    void end_all();
    // The samples that can go out now, summed and soft-clipped; the shorter side counts as silence
    // once an input has ended.
    SampleBuffer mix_pending();

    const MixerInput& mic() const { return mic_; }
    const std::optional<MixerInput>& system() const { return system_; }

private:
    void cap_system_lead();

    MixerInput mic_;
    std::optional<MixerInput> system_;
    std::size_t max_system_lead_;
    std::size_t mic_wait_;
};

// A resampler from each input's rate to the mix rate; fails with the resampler's error.
base::Result<MixerState> mixer_source_new(std::uint32_t mic_rate, std::optional<std::uint32_t> system_rate,
                                         std::size_t max_system_lead, std::size_t mic_wait);

}  // namespace quorvale::audio
