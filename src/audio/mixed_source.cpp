/*
 * Runs two audio sources into one mixed stream. Each source sends buffers through its own channel
 * to a mixer thread, which feeds them to a MixerState and sends the result to the sink. The owning
 * object and the thread share the stop flag, the capture flag and the peaks; everything else the
 * thread needs is moved into it. Starting goes state, system audio, microphone, thread, and a
 * failure undoes the steps already taken.
 */
#include "audio/mixed_source.hpp"

#include <chrono>
#include <system_error>

#include "audio/mixer.hpp"
#include "base/failure.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

// All that the mixer thread works on. It holds no pointer to the MixedSource, just shared
// ownership of the flags and peaks. The initializer in start is positional, so the field order
// here must match it.
struct MixerThreadInputs {
    MixerState state;
    SampleSender sink;
    SampleReceiver mic;
    SampleReceiver system;
    SharedFlag stopped;
    SharedFlag system_captured;
    std::shared_ptr<LevelPeaks> peaks;
    MixedSource::StatusCallback status_callback;
    bool system_open = false;
};

void meter(std::atomic<float>& peak, const SampleBuffer& buffer) {
    raise_peak(peak, buffer_peak(buffer));
}

// Runs once the microphone channel has disconnected. After end_all, mix_pending goes by the longer
// side: 1000 microphone and 1500 system samples left give 1500 samples, the last 500 from system
// audio alone.
void drain_and_finish(MixerThreadInputs& in) {
    while (in.system_open) {
        auto buffer = in.system.try_recv();
        if (!buffer) {
            break;
        }
        in.state.push_system(*buffer);
    }
    in.state.end_all();
    SampleBuffer out = in.state.mix_pending();
    if (!out.empty()) {
        (void)in.sink.send(std::move(out));  // a closed sink has no reader for the last mix
    }
}

// Flushing the system input lets the microphone through without further waiting. The callback is
// moved out before the call, so it cannot run twice, and it is skipped when stopped is set, since
// the end was then asked for.
void system_ended(MixerThreadInputs& in) {
    in.system_open = false;
    in.system = SampleReceiver();
    in.state.end_system();
    in.system_captured->store(false);
    if (!in.stopped->load() && in.status_callback) {
        MixedSource::StatusCallback callback = std::move(in.status_callback);
        in.status_callback = nullptr;
        callback(CaptureError::failed("system audio stopped"));
    }
}

// Takes every system buffer queued now, and notes the system input's end.
void take_system(MixerThreadInputs& in) {
    while (in.system_open) {
        auto buffer = in.system.try_recv();
        if (!buffer) {
            // A queue that is merely empty leaves the input open for the next round.
            if (buffer.error() == RecvError::disconnected) {
                system_ended(in);
            }
            return;
        }
        meter(in.peaks->system, *buffer);
        in.state.push_system(*buffer);
    }
}

// The microphone paces the mix: nothing goes out before its samples do, so the thread wakes for each
// microphone buffer and takes the system audio queued by then, rather than waking for every buffer of
// either. Should the microphone fall silent, the system audio is still taken (and metered) this often.
constexpr std::chrono::milliseconds kSystemPatience{250};

void mixer_loop(MixerThreadInputs in) {
    for (;;) {
        auto buffer = in.mic.recv_until(std::chrono::steady_clock::now() + kSystemPatience);
        // Taken before the new microphone buffer is pushed, so the lead cap counts just the
        // microphone samples already pending: with 0 pending and a lead of 9600, the oldest system
        // samples beyond 9600 are dropped.
        take_system(in);
        if (!buffer) {
            if (buffer.error() == RecvError::disconnected) {
                drain_and_finish(in);
                return;
            }
        } else {
            meter(in.peaks->mic, *buffer);
            in.state.push_mic(*buffer);
        }
        SampleBuffer out = in.state.mix_pending();
        // A failed send means the sink is closed, and the thread ends without draining.
        if (!out.empty() && !in.sink.send(std::move(out))) {
            return;
        }
    }
}

}  // namespace

MixedSource::MixedSource(std::unique_ptr<AudioSource> mic, std::unique_ptr<AudioSource> system,
                         std::size_t max_system_lead, std::size_t mic_wait)
    : mic_(std::move(mic)),
      system_(std::move(system)),
      max_system_lead_(max_system_lead),
      mic_wait_(mic_wait) {}

// The jthread would join on destruction, but mixer_loop takes no stop token and ends on a
// disconnected microphone or a closed sink, so the sources have to be stopped first.
MixedSource::~MixedSource() {
    halt();
}

void MixedSource::set_status_callback(StatusCallback callback) {
    status_callback_ = std::move(callback);
}

// Can change during a recording: the mixer thread clears the flag when system audio ends.
Capture MixedSource::capture() const {
    return system_captured_->load() ? Capture::mic_system : Capture::mic_only;
}

std::optional<CaptureError> MixedSource::system_reason() const {
    std::lock_guard lock(reason_mutex_);
    return system_reason_;
}

void MixedSource::set_system_reason(CaptureError reason) {
    std::lock_guard lock(reason_mutex_);
    system_reason_ = std::move(reason);
}

base::Status MixedSource::start(SampleSender sink) {
    // A mixer that ended by itself stays joinable until halt joins it, so stop() has to come
    // before another start.
    if (mixer_.joinable()) {
        return base::fail(AppError::Kind::AudioInvalid, "source already started");
    }
    stopped_->store(false);
    peaks_->stopped.store(false);

    const std::uint32_t mic_rate = mic_->sample_rate().rate;
    auto mic_only_state = [&]() {
        return mixer_source_new(mic_rate, std::nullopt, max_system_lead_, mic_wait_);
    };

    auto state =
        mixer_source_new(mic_rate, system_ ? std::optional(system_->sample_rate().rate) : std::nullopt,
                         max_system_lead_, mic_wait_);
    // The error may stem from either rate. Retrying without system audio tells them apart: an
    // unusable microphone rate fails again and is returned.
    if (!state && system_) {
        system_.reset();
        set_system_reason(CaptureError::failed("system audio format unsupported"));
        state = mic_only_state();
    }
    if (!state) {
        return base::fail(state.error());
    }

    SampleReceiver system_rx;
    if (system_) {
        auto [tx, rx] = make_channel<SampleBuffer>(kChannelCapacity);
        auto started = system_->start(std::move(tx));
        if (started) {
            system_started_ = true;
            system_rx = std::move(rx);
            system_captured_->store(true);
        } else {
            system_->stop();
            system_.reset();
            set_system_reason(started.error().kind() == AppError::Kind::SystemAudioDenied
                                  ? CaptureError::permission_denied()
                                  : CaptureError::failed("system audio could not start"));
            // The old state still has a system input and would hold back mic_wait samples, 4800 at
            // kMicWait, for audio that will not come.
            state = mic_only_state();
            if (!state) {
                return base::fail(state.error());
            }
        }
    }

    auto stop_system = [this] {
        if (system_started_) {
            system_started_ = false;
            system_->stop();
        }
        system_captured_->store(false);
    };

    auto [mic_tx, mic_rx] = make_channel<SampleBuffer>(kChannelCapacity);
    if (auto started = mic_->start(std::move(mic_tx)); !started) {
        stop_system();
        return base::fail(started.error());
    }
    mic_started_ = true;

    MixerThreadInputs inputs{
        std::move(*state), std::move(sink), std::move(mic_rx),           std::move(system_rx), stopped_,
        system_captured_,  peaks_,          std::move(status_callback_), system_started_};
    // The callback went to this run's thread; a later start needs set_status_callback again.
    status_callback_ = nullptr;
    try {
        mixer_ = std::jthread(mixer_loop, std::move(inputs));
    } catch (const std::system_error&) {
        // Cleared so that halt does not stop the microphone a second time.
        mic_started_ = false;
        mic_->stop();
        stop_system();
        return base::fail(AppError::Kind::AudioInvalid, "cannot start the mixer");
    }
    return {};
}

// The stop flag is set before the sources stop, so the mixer does not report the end of system
// audio as a failure. The microphone stops after the system audio because its disconnect is what
// makes the mixer drain and finish. Cleared flags and the joinable test make a repeated call
// harmless. The status callback runs on the mixer thread and must not call stop(), as a thread
// cannot join itself.
void MixedSource::halt() {
    stopped_->store(true);
    peaks_->stopped.store(true);
    if (system_started_) {
        system_started_ = false;
        system_->stop();
    }
    if (mic_started_) {
        mic_started_ = false;
        mic_->stop();
    }
    if (mixer_.joinable()) {
        mixer_.join();
    }
}

std::unique_ptr<MixedSource> mixed_source_new(std::unique_ptr<AudioSource> mic,
                                              std::unique_ptr<AudioSource> system,
                                              std::size_t max_system_lead, std::size_t mic_wait) {
    return std::make_unique<MixedSource>(std::move(mic), std::move(system), max_system_lead, mic_wait);
}

}  // namespace quorvale::audio
