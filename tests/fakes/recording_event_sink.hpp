#pragma once

#include <mutex>
#include <vector>

#include "app/event_sink.hpp"

namespace quorvale::testing {

// Keeps every event it is given, for tests to read.
class RecordingEventSink final : public app::EventSink {
public:
    void recording_status(const ipc::RecordingStatus& status, const ipc::Settings&) override {
        std::lock_guard lock(mutex_);
        recording_statuses_.push_back(status);
    }
    void app_error(const app::AppError& error) override {
        std::lock_guard lock(mutex_);
        app_errors_.push_back(error);
    }
    void pipeline_status(const ipc::PipelineStatus& status) override {
        std::lock_guard lock(mutex_);
        pipeline_statuses_.push_back(status);
    }
    void whisper_download(const ipc::WhisperDownloadEvent& event) override {
        std::lock_guard lock(mutex_);
        whisper_downloads_.push_back(event);
    }
    void writer_download(const ipc::WhisperDownloadEvent& event) override {
        std::lock_guard lock(mutex_);
        writer_downloads_.push_back(event);
    }
    void recording_level(const ipc::RecordingLevel& level) override {
        std::lock_guard lock(mutex_);
        levels_.push_back(level);
    }

    std::vector<ipc::PipelineStatus> pipeline_statuses() const {
        std::lock_guard lock(mutex_);
        return pipeline_statuses_;
    }
    std::vector<app::AppError> app_errors() const {
        std::lock_guard lock(mutex_);
        return app_errors_;
    }
    std::vector<ipc::RecordingStatus> recording_statuses() const {
        std::lock_guard lock(mutex_);
        return recording_statuses_;
    }
    std::vector<ipc::WhisperDownloadEvent> whisper_downloads() const {
        std::lock_guard lock(mutex_);
        return whisper_downloads_;
    }
    std::vector<ipc::WhisperDownloadEvent> writer_downloads() const {
        std::lock_guard lock(mutex_);
        return writer_downloads_;
    }
    std::vector<ipc::RecordingLevel> levels() const {
        std::lock_guard lock(mutex_);
        return levels_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ipc::RecordingStatus> recording_statuses_;
    std::vector<app::AppError> app_errors_;
    std::vector<ipc::PipelineStatus> pipeline_statuses_;
    std::vector<ipc::WhisperDownloadEvent> whisper_downloads_;
    std::vector<ipc::WhisperDownloadEvent> writer_downloads_;
    std::vector<ipc::RecordingLevel> levels_;
};

}  // namespace quorvale::testing
