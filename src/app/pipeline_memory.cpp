/*
 * Records pipeline statuses for the tray and words the notification for a run that ended.
 * Remembering changes the caller's PipelineMemory; the notification text depends on its arguments
 * alone.
 */
#include "app/pipeline_memory.hpp"

#include <fmt/format.h>

#include "text/unicode.hpp"

namespace quorvale::app {
namespace {

// Project "Work" and folder "A" give "Work · A".
std::string recording_label(const records::PipelineStatus& status) {
    return fmt::format("{} \u00b7 {}", status.project, status.folder);
}

// The text trimmed, or nothing when nothing is left.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = text::trim(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

}  // namespace

void remember_pipeline_status(PipelineMemory& memory, const records::PipelineStatus& status) {
    // A new status of the failed recording clears its failure, so a retry removes it as soon as it
    // reports. If A fails and B is then done, failed still holds A while last holds B.
    if (memory.failed && memory.failed->project == status.project && memory.failed->folder == status.folder) {
        memory.failed.reset();
    }
    // This comes after the clearing, so a recording that fails again is stored with its newest
    // error. A failure of another recording replaces the one held.
    if (status.stage == records::PipelineStage::failed) {
        memory.failed = status;
    }
    memory.last = status;
}

std::optional<NotificationText> pipeline_notification_text(const records::PipelineStatus& status,
                                                           std::optional<records::RecordingType> kind,
                                                           const std::optional<std::string>& document_title) {
    switch (status.stage) {
        case records::PipelineStage::done:
            // An absent kind does not equal prompt, so it is announced as a summary. A missing or
            // blank title falls back to the recording's label.
            return NotificationText{kind == records::RecordingType::prompt ? "Prompt ready" : "Summary ready",
                                    non_blank(document_title).value_or(recording_label(status))};
        case records::PipelineStage::failed:
            return NotificationText{"Processing failed",
                                    non_blank(status.errorMessage)
                                        .value_or(recording_label(status) + ": open Quorvale to retry")};
        default: return std::nullopt;
    }
}

}  // namespace quorvale::app
