#pragma once

#include <mutex>

#include "app/pipeline_memory.hpp"
#include "platform/shell.hpp"
#include "records/event_sink.hpp"

namespace quorvale::app {

// The event sink of the program: every report becomes an event to every page, with its side effects:
// the tray follows the recording and pipeline state, the quick-start controller follows recordings, the
// main window comes forward on an error, and a finished or failed pipeline run is announced on the
// desktop unless the main window is in view (watch-folder imports always are).
//
// Threading: every operation may be called from any thread. The memory mutex is held only to update and
// copy the remembered statuses, never while an event is sent or the shell, tray or controller is called.
class WindowEventSink final : public records::EventSink {
public:
    explicit WindowEventSink(platform::ShellHandle app) : app_(std::move(app)) {}

    void recording_status(const records::RecordingStatus& status, const records::Settings& settings) override;
    void app_error(const base::AppError& error) override;
    void pipeline_status(const records::PipelineStatus& status) override;
    void whisper_download(const records::WhisperDownloadEvent& event) override;
    void writer_download(const records::WhisperDownloadEvent& event) override;
    void recording_level(const records::RecordingLevel& level) override;

    PipelineMemory memory() const;

private:
    void refresh_tray(const records::RecordingStatus& status, const records::Settings& settings,
                      const PipelineMemory& memory);
    void announce_pipeline_end(const records::PipelineStatus& status, const records::Settings& settings);

    platform::ShellHandle app_;
    mutable std::mutex memory_mutex_;
    PipelineMemory memory_;
};

}  // namespace quorvale::app
