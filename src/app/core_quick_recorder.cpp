#include "app/core_quick_recorder.hpp"

#include "app/app_core.hpp"

namespace quorvale::app {

bool CoreQuickRecorder::recording() {
    return core_->recording_status().recording;
}

base::Status CoreQuickRecorder::start(const std::optional<std::string>& project,
                                      records::RecordingType type) {
    if (!starter_) {
        return base::fail(base::io_error("starting a recording is not part of this build yet"));
    }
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
