#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/capture_error.hpp"
#include "audio/level_peaks.hpp"
#include "audio/source.hpp"
#include "base/error.hpp"

namespace quorvale::audio {

// The microphone and, when it could be opened, the system audio, resampled to 48000 Hz, lined up,
// added and soft-clipped by a mixer thread. System audio is never required: when it cannot start, or
// stops during the recording, the mix goes on with the microphone alone.
class MixedSource final : public AudioSource {
public:
    // Runs at most once, on the mixer thread, when system audio stops other than by stop().
    using StatusCallback = std::function<void(CaptureError)>;

    MixedSource(std::unique_ptr<AudioSource> mic, std::unique_ptr<AudioSource> system,
                std::size_t max_system_lead, std::size_t mic_wait);
    // Halts a running mix.
    ~MixedSource() override;

    // Replaces any earlier callback; call before start.
    void set_status_callback(StatusCallback callback);

    SourceRate sample_rate() const override { return {48000, 1}; }
    // Fails only for the microphone (or an unusable microphone rate); a system-audio problem leaves
    // system_reason() set and system_captured() clear.
    base::Status start(SampleSender sink) override;
    void stop() override { halt(); }
    Capture capture() const override;

    // Set while system audio is being captured.
    const SharedFlag& system_captured() const { return system_captured_; }
    // Why system audio is not captured, once start has decided that.
    std::optional<CaptureError> system_reason() const;
    const std::shared_ptr<LevelPeaks>& peaks() const { return peaks_; }

private:
    void halt();
    void set_system_reason(CaptureError reason);

    std::unique_ptr<AudioSource> mic_;
    std::unique_ptr<AudioSource> system_;
    std::size_t max_system_lead_;
    std::size_t mic_wait_;
    StatusCallback status_callback_;
    SharedFlag stopped_ = std::make_shared<std::atomic<bool>>(false);
    SharedFlag system_captured_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<LevelPeaks> peaks_ = std::make_shared<LevelPeaks>();
    mutable std::mutex reason_mutex_;
    std::optional<CaptureError> system_reason_;
    bool mic_started_ = false;
    bool system_started_ = false;
    std::jthread mixer_;
};

// The start command passes kMaxSystemLead and kMicWait.
std::unique_ptr<MixedSource> mixed_source_new(std::unique_ptr<AudioSource> mic,
                                              std::unique_ptr<AudioSource> system,
                                              std::size_t max_system_lead, std::size_t mic_wait);

}  // namespace quorvale::audio
