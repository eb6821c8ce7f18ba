#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/quick_controller.hpp"

namespace quorvale::app {

class AppCore;

// Starts a recording through the core: in the project with the kind, or without a project in the last
// project with the last kind. The start notifies, which reaches the controller as a recording change.
using RecordingStarter = std::function<base::Status(AppCore& core, const std::optional<std::string>& project,
                                                    records::RecordingType)>;

// The program's start: start_recording_in with a project, else start_recording.
base::Status start_with_core(AppCore& core, const std::optional<std::string>& project,
                             records::RecordingType type);

// The controller's recording operations on the application core.
//
// Threading: as the core's operations; no state of its own.
class CoreQuickRecorder final : public QuickRecorder {
public:
    explicit CoreQuickRecorder(std::shared_ptr<AppCore> core, RecordingStarter starter = start_with_core)
        : core_(std::move(core)), starter_(std::move(starter)) {}

    bool recording() override;
    base::Status start(const std::optional<std::string>& project, records::RecordingType type) override;
    base::Status stop() override;
    void report(const base::AppError& error) override;

private:
    std::shared_ptr<AppCore> core_;
    RecordingStarter starter_;
};

}  // namespace quorvale::app
