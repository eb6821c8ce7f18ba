#pragma once

#include <optional>
#include <string>

#include "records/records.hpp"

namespace quorvale::app {

// The pipeline statuses the tray builds its text from.
struct PipelineMemory {
    std::optional<records::PipelineStatus> last;
    // The latest failure that no later status of the same recording has replaced.
    std::optional<records::PipelineStatus> failed;
};

void remember_pipeline_status(PipelineMemory& memory, const records::PipelineStatus& status);

struct NotificationText {
    std::string title;
    std::string body;
    friend bool operator==(const NotificationText&, const NotificationText&) = default;
};

// The desktop notification of a done or failed stage; nothing for the other stages.
std::optional<NotificationText> pipeline_notification_text(const records::PipelineStatus& status,
                                                           std::optional<records::RecordingType> kind,
                                                           const std::optional<std::string>& document_title);

}  // namespace quorvale::app
