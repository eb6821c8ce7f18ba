/*
 * Puts the application core behind the quick controller's recorder interface: status, stop and
 * errors go straight to the shared core, while a start goes through the starter given at
 * construction.
 */
#include "app/core_quick_recorder.hpp"

#include "app/app_core.hpp"
#include "base/failure.hpp"

namespace quorvale::app {

base::Status start_with_core(AppCore& core, const std::optional<std::string>& project,
                             records::RecordingType type) {
    // Without a project the given type is not used, since start_recording takes no arguments.
    TRY(project ? core.start_recording_in(*project, type) : core.start_recording());
    return {};
}

bool CoreQuickRecorder::recording() {
    return core_->recording_status().recording;
}

base::Status CoreQuickRecorder::start(const std::optional<std::string>& project,
                                      records::RecordingType type) {
    return starter_(*core_, project, type);
}

base::Status CoreQuickRecorder::stop() {
    TRY(core_->stop_recording());
    return {};
}

void CoreQuickRecorder::report(const base::AppError& error) {
    core_->events->app_error(error);
}

}  // namespace quorvale::app
