#include "app/core_quick_recorder.hpp"

#include "app/app_core.hpp"

namespace quorvale::app {

base::Status start_with_core(AppCore& core, const std::optional<std::string>& project,
                             records::RecordingType type) {
    auto started = project ? core.start_recording_in(*project, type) : core.start_recording();
    if (!started) {
        return base::fail(std::move(started.error()));
    }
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
    auto stopped = core_->stop_recording();
    if (!stopped) {
        return base::fail(std::move(stopped.error()));
    }
    return {};
}

void CoreQuickRecorder::report(const base::AppError& error) {
    core_->events->app_error(error);
}

}  // namespace quorvale::app
