/*
 * Records the events that the code under test reports, so that a test can look at them afterwards.
 * Each kind of event is appended to its own vector, and a reader returns a copy of that vector;
 * one mutex covers them all, so events may arrive on other threads while the test reads. Order is
 * kept within a kind but not between kinds.
 */
#pragma once

#include <mutex>
#include <vector>

#include "records/event_sink.hpp"

namespace quorvale::testing {

// Keeps every event it is given, for tests to read.
class RecordingEventSink final : public records::EventSink {
public:
    // The settings that come with the status are dropped; only the status can be checked later.
    void recording_status(const records::RecordingStatus& status, const records::Settings&) override {
        std::lock_guard lock(mutex_);
        recording_statuses_.push_back(status);
    }
    void app_error(const base::AppError& error) override {
        std::lock_guard lock(mutex_);
        app_errors_.push_back(error);
    }
    void pipeline_status(const records::PipelineStatus& status) override {
        std::lock_guard lock(mutex_);
        pipeline_statuses_.push_back(status);
    }
    void whisper_download(const records::WhisperDownloadEvent& event) override {
        std::lock_guard lock(mutex_);
        whisper_downloads_.push_back(event);
    }
    // Shares its event type with whisper_download, so only the separate list tells the two
    // downloads apart.
    void writer_download(const records::WhisperDownloadEvent& event) override {
        std::lock_guard lock(mutex_);
        writer_downloads_.push_back(event);
    }
    void recording_level(const records::RecordingLevel& level) override {
        std::lock_guard lock(mutex_);
        levels_.push_back(level);
    }

    // Returns a copy made under the lock, as the other readers do: a reference would let the
    // vector grow while the caller walks it. Call again to see later events.
    std::vector<records::PipelineStatus> pipeline_statuses() const {
        std::lock_guard lock(mutex_);
        return pipeline_statuses_;
    }
    std::vector<base::AppError> app_errors() const {
        std::lock_guard lock(mutex_);
        return app_errors_;
    }
    std::vector<records::RecordingStatus> recording_statuses() const {
        std::lock_guard lock(mutex_);
        return recording_statuses_;
    }
    std::vector<records::WhisperDownloadEvent> whisper_downloads() const {
        std::lock_guard lock(mutex_);
        return whisper_downloads_;
    }
    std::vector<records::WhisperDownloadEvent> writer_downloads() const {
        std::lock_guard lock(mutex_);
        return writer_downloads_;
    }
    std::vector<records::RecordingLevel> levels() const {
        std::lock_guard lock(mutex_);
        return levels_;
    }

private:
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::vector<records::RecordingStatus> recording_statuses_;
    std::vector<base::AppError> app_errors_;
    std::vector<records::PipelineStatus> pipeline_statuses_;
    std::vector<records::WhisperDownloadEvent> whisper_downloads_;
    std::vector<records::WhisperDownloadEvent> writer_downloads_;
    std::vector<records::RecordingLevel> levels_;
};

}  // namespace quorvale::testing
