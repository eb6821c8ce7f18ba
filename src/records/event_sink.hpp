#pragma once

#include "base/error.hpp"
#include "records/records.hpp"

namespace quorvale::records {

// The one way the core reaches the pages outside a command's answer. Called from any thread; no operation
// fails: whatever goes wrong inside is dropped there.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void recording_status(const RecordingStatus& status, const Settings& settings) = 0;
    virtual void app_error(const base::AppError& error) = 0;
    virtual void pipeline_status(const PipelineStatus& status) = 0;
    virtual void whisper_download(const WhisperDownloadEvent& event) = 0;
    virtual void writer_download(const WhisperDownloadEvent& event) = 0;
    virtual void recording_level(const RecordingLevel& level) = 0;
};

}  // namespace quorvale::records
