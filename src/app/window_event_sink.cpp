#include "app/window_event_sink.hpp"

#include <filesystem>
#include <optional>

#include "app/app_core.hpp"
#include "app/page_events.hpp"
#include "app/state_hooks.hpp"
#include "app/windows.hpp"
#include "storage/documents.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/project_names.hpp"
#include "storage/recording_files.hpp"

namespace quorvale::app {

namespace {

// The codes of trouble with the captured system audio, while the microphone recording goes on.
constexpr std::string_view system_audio_prefix = "system_audio_";

}  // namespace

PipelineMemory WindowEventSink::memory() const {
    std::lock_guard lock(memory_mutex_);
    return memory_;
}

void WindowEventSink::refresh_tray(const records::RecordingStatus& status, const records::Settings& settings,
                                   const PipelineMemory& memory) {
    if (auto tray = app_->states().get<TrayView>()) {
        tray->refresh(status, settings, memory);
    }
}

void WindowEventSink::recording_status(const records::RecordingStatus& status,
                                       const records::Settings& settings) {
    // An event is news: a page that misses it reads the state when it loads.
    (void)emit_all(*app_, ipc::events::recording_status, status);
    refresh_tray(status, settings, memory());
    if (auto quick = app_->states().get<QuickStartHooks>()) {
        quick->recording_changed(status.recording);
    }
}

void WindowEventSink::app_error(const base::AppError& error) {
    // No other way leads to the pages; the main window still comes forward below.
    (void)emit_all(*app_, ipc::events::app_error, error);
    if (!error.code().starts_with(system_audio_prefix)) {
        show_main_window(*app_);
    }
}

void WindowEventSink::pipeline_status(const records::PipelineStatus& status) {
    // An event is news: a page that misses it reads the state when it loads.
    (void)emit_all(*app_, ipc::events::pipeline_status, status);
    PipelineMemory copy;
    {
        std::lock_guard lock(memory_mutex_);
        remember_pipeline_status(memory_, status);
        copy = memory_;
    }
    auto core = app_->states().get<AppCore>();
    if (!core) {
        return;
    }
    refresh_tray(core->recording_status(), core->settings(), copy);
    if (status.stage == records::PipelineStage::transcribing ||
        status.stage == records::PipelineStage::transforming) {
        return;
    }
    announce_pipeline_end(status, core->settings());
}

void WindowEventSink::announce_pipeline_end(const records::PipelineStatus& status,
                                            const records::Settings& settings) {
    std::optional<std::filesystem::path> folder;
    if (storage::validate_project_name(status.project)) {
        folder = settings.root / status.project / status.folder;
    }
    bool watch_import = false;
    if (folder) {
        const auto import_info = storage::read_import_info(*folder);
        watch_import = import_info && import_info->source == records::ImportSource::watch;
    }
    if (!watch_import && main_window_in_view(*app_)) {
        return;
    }
    std::optional<records::RecordingType> kind;
    std::optional<std::string> title;
    if (folder) {
        const auto state = storage::read_pipeline_state(*folder);
        if (state) {
            kind = state->kind;
        }
        if (status.stage == records::PipelineStage::done) {
            title = storage::document_title(*folder, state);
        }
    }
    if (auto text = pipeline_notification_text(status, kind, title)) {
        // The pages had the event; the notification only adds to it.
        (void)app_->notifier().show(text->title, text->body);
    }
}

void WindowEventSink::whisper_download(const records::WhisperDownloadEvent& event) {
    // An event is news: a page that misses it reads the state when it loads.
    (void)emit_all(*app_, ipc::events::whisper_download, event);
}

void WindowEventSink::writer_download(const records::WhisperDownloadEvent& event) {
    // An event is news: a page that misses it reads the state when it loads.
    (void)emit_all(*app_, ipc::events::writer_download, event);
}

void WindowEventSink::recording_level(const records::RecordingLevel& level) {
    // Twelve a second, drawn only by a page on the screen: a hidden main window has no use for them.
    (void)emit_to_shown(*app_, ipc::events::recording_level, level);
}

}  // namespace quorvale::app
