#pragma once

#include <optional>
#include <string>

#include "app/pipeline_memory.hpp"
#include "records/records.hpp"

namespace quorvale::app {

// What is being recorded, or what the next start would record.
std::string tray_status_line(const records::RecordingStatus& status, const records::Settings& settings);

// How the latest pipeline run is doing; a failure that no later status of its recording has replaced
// wins over the latest status. None before any run.
std::optional<std::string> tray_pipeline_line(const PipelineMemory& memory);

// The status line, then the pipeline line on a line of its own when there is one.
std::string tray_tooltip(const records::RecordingStatus& status, const records::Settings& settings,
                         const PipelineMemory& memory);

}  // namespace quorvale::app
