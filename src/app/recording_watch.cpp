/*
 * Carries news from the capture's threads to the core. A callback built here starts a thread,
 * whose watch turns the weak pointer into a strong one and calls capture_failed or
 * system_audio_failed. The folder travels along so that the core can recognise news about an
 * earlier recording.
 */
#include "app/recording_watch.hpp"

#include <thread>

#include "app/app_core.hpp"
#include "app/job_spawner.hpp"

namespace quorvale::app {

// The strong pointer is held to the end, so the core cannot be destroyed while it finishes the
// recording.
void mic_failure_watch(const std::weak_ptr<AppCore>& core, const std::filesystem::path& folder) {
    const std::shared_ptr<AppCore> owner = core.lock();
    if (!owner) {
        return;
    }
    auto finished = owner->capture_failed(folder);
    // Success means that this call ended the recording, so the message can say the captured part
    // was saved.
    if (finished) {
        owner->events->app_error(
            base::AppError(base::AppError::Kind::MicUnavailable,
                           "Microphone stopped unexpectedly; the captured part was saved"));
        return;
    }
    if (finished.error().kind() != base::AppError::Kind::NotRecording) {
        owner->events->app_error(finished.error());
    }
}

void system_audio_watch(const std::weak_ptr<AppCore>& core, const std::filesystem::path& folder,
                        const audio::CaptureError& error) {
    if (const std::shared_ptr<AppCore> owner = core.lock()) {
        owner->system_audio_failed(folder, error);
    }
}

audio::CaptureEndedCallback on_capture_ended(std::weak_ptr<AppCore> core, std::filesystem::path folder) {
    return [core = std::move(core), folder = std::move(folder)] {
        // Copied, not moved, so the callback stays usable for another call.
        spawn_detached_or_exit([core, folder] { mic_failure_watch(core, folder); });
    };
}

audio::MixedSource::StatusCallback on_system_audio_status(std::weak_ptr<AppCore> core,
                                                          std::filesystem::path folder) {
    return [core = std::move(core), folder = std::move(folder)](audio::CaptureError error) {
        spawn_detached_or_exit(
            [core, folder, error = std::move(error)] { system_audio_watch(core, folder, error); });
    };
}

}  // namespace quorvale::app
