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

// The controller's recording operations on the application core.
//
// Threading: as the core's operations; no state of its own.
class CoreQuickRecorder final : public QuickRecorder {
public:
    // Without a starter, a start answers that recording cannot start in this build.
    CoreQuickRecorder(std::shared_ptr<AppCore> core, RecordingStarter starter)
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
