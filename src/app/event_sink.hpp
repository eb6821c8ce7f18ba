#pragma once

#include "app/error.hpp"
#include "ipc/records.hpp"

namespace quorvale::app {

// The one way the core reaches the pages outside a command's answer. Called from any thread; no operation
// fails: whatever goes wrong inside is dropped there.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void recording_status(const ipc::RecordingStatus& status, const ipc::Settings& settings) = 0;
    virtual void app_error(const AppError& error) = 0;
    virtual void pipeline_status(const ipc::PipelineStatus& status) = 0;
    virtual void whisper_download(const ipc::WhisperDownloadEvent& event) = 0;
    virtual void writer_download(const ipc::WhisperDownloadEvent& event) = 0;
    virtual void recording_level(const ipc::RecordingLevel& level) = 0;
};

}  // namespace quorvale::app
