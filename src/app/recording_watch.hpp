#pragma once

#include <filesystem>
#include <memory>

#include "audio/capture_error.hpp"
#include "audio/capture_session.hpp"
#include "audio/mixed_source.hpp"

namespace quorvale::app {

class AppCore;

// After the capture of the recording in `folder` ended on its own: finishes that recording and reports
// "mic_unavailable", or the finishing's own error. Silent when the core is gone or that recording was
// stopped already.
void mic_failure_watch(const std::weak_ptr<AppCore>& core, const std::filesystem::path& folder);

// After the recording in `folder` lost its system audio: has the core report it, unless the core is gone.
void system_audio_watch(const std::weak_ptr<AppCore>& core, const std::filesystem::path& folder,
                        const audio::CaptureError& error);

// The callbacks a start hands to the capture and to the mixed source. Each starts its watch on a detached
// thread of its own and returns at once, so the encoder or mixer thread never waits for the core; they
// hold the core only weakly. A thread that cannot be started ends the program.
audio::CaptureEndedCallback on_capture_ended(std::weak_ptr<AppCore> core, std::filesystem::path folder);
audio::MixedSource::StatusCallback on_system_audio_status(std::weak_ptr<AppCore> core,
                                                          std::filesystem::path folder);

}  // namespace quorvale::app
