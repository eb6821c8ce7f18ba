/*
 * Builds the tray tooltip text from the recording status, the settings and the remembered pipeline
 * state. The joining function calls the two line builders, which keep no state and touch nothing
 * but their arguments.
 */
#include "app/tray_tooltip.hpp"

#include <fmt/format.h>

#include "json/enum_names.hpp"

namespace quorvale::app {

namespace {

constexpr std::string_view failed_line = "Failed: open the window to retry";

}  // namespace

std::string tray_status_line(const records::RecordingStatus& status, const records::Settings& settings) {
    if (status.recording) {
        // A status that carries no project falls back to the last project of the settings.
        return fmt::format("Quorvale \u2014 recording {}", status.project.value_or(settings.lastProject));
    }
    return fmt::format("Quorvale \u2014 next: {} \u00b7 {}", settings.lastProject,
                       json::enum_name(settings.lastType));
}

std::optional<std::string> tray_pipeline_line(const PipelineMemory& memory) {
    // Tested before the latest status, so a remembered failure shows even while `last` already
    // reports another stage.
    if (memory.failed) {
        return std::string(failed_line);
    }
    if (!memory.last) {
        return std::nullopt;
    }
    const records::PipelineStatus& last = *memory.last;
    const std::string recording = fmt::format("{} / {}", last.project, last.folder);
    // A status without an output name still gives a readable line, such as "Done: output".
    const std::string output = last.output.value_or("output");
    switch (last.stage) {
        case records::PipelineStage::transcribing:
            return fmt::format("Transcribing {}\u2026", recording);
        case records::PipelineStage::transforming:
            return fmt::format("Writing {} for {}\u2026", output, recording);
        case records::PipelineStage::done:
            return fmt::format("Done: {}", output);
        case records::PipelineStage::failed:
            return std::string(failed_line);
    }
    // Reached only if the stage holds a value outside the cases above.
    return std::nullopt;
}

std::string tray_tooltip(const records::RecordingStatus& status, const records::Settings& settings,
                         const PipelineMemory& memory) {
    std::string tooltip = tray_status_line(status, settings);
    // Without a pipeline line the tooltip ends without a newline.
    if (auto second = tray_pipeline_line(memory)) {
        tooltip += '\n';
        tooltip += *second;
    }
    return tooltip;
}

}  // namespace quorvale::app
