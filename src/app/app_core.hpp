#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/core_services.hpp"
#include "app/job_spawner.hpp"
#include "app/mic_permission.hpp"
#include "audio/capture_error.hpp"
#include "audio/capture_session.hpp"
#include "audio/level_peaks.hpp"
#include "audio/stop_channel.hpp"
#include "base/error.hpp"
#include "base/redaction.hpp"
#include "library/search/library_search.hpp"
#include "library/watch/watch_core.hpp"
#include "net/http_transport.hpp"
#include "net/proxy/proxy_settings.hpp"
#include "net/proxy_check.hpp"
#include "pipeline/models/model_store.hpp"
#include "pipeline/run/pipeline_run.hpp"
#include "pipeline/run/providers.hpp"
#include "platform/desktop_launcher.hpp"
#include "platform/known_folders.hpp"
#include "records/event_sink.hpp"
#include "records/records.hpp"
#include "storage/key_store.hpp"
#include "storage/recording_list_cache.hpp"
#include "storage/settings_shared.hpp"

namespace quorvale::app {

// Why a recording folder that holds neither audio nor a transcript cannot be processed again.
inline constexpr std::string_view no_audio_to_process = "there is no audio to process";

// The services of the application state: set while the parts are built, never changed once the core
// holds them, and then read from any thread.
struct AppServices {
    std::optional<std::filesystem::path> writer_server;
    std::shared_ptr<platform::DesktopLauncher> launcher;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<MicAccess> mic_access;
    MicFactory mic_factory;
    LoopbackFactory loopback_factory;
    audio::encoder::EncoderFactory encoder_factory;
    std::shared_ptr<records::EventSink> events;
    std::shared_ptr<pipeline::Providers> providers;
    std::shared_ptr<storage::KeyStore> keys;
    std::shared_ptr<base::Redactor> redactor;
    std::shared_ptr<JobSpawner> jobs;
    std::shared_ptr<pipeline::ModelStore> whisper_models;
    std::shared_ptr<net::HttpClient> download_client;
    std::shared_ptr<pipeline::ModelStore> writer_models;
    std::shared_ptr<net::ProxySettings> proxy;
    // What the connection test reaches and how it trusts them; tests point both at loopback peers.
    std::vector<net::ProxyTestService> proxy_test_services = net::proxy_test_services();
    net::TlsOptions proxy_test_tls;
    // The microphone consent and the system page where it is changed; this desktop has neither.
    std::shared_ptr<ConsentReader> consent = std::make_shared<NoConsentStore>();
    std::function<void()> open_privacy_page;
    std::uint64_t chunk_ms = 120000;
    bool whisper_available = false;
};

// Everything of the application state that can fail to be built: the folders, the settings and the
// services, before the runtime slots are added.
struct AppCoreParts : AppServices {
    storage::StoredSettings stored_settings;
};

// Resolves Documents and the application-data folder (either missing fails with AppError::Io), loads
// "settings.json" over the defaults and builds the services. Nothing is read from "keys.json" here.
base::Result<AppCoreParts> app_core_new(const platform::KnownFolders& folders,
                                        std::shared_ptr<records::EventSink> events);

// What the start of a recording seeded when it created the recording's project folder: exactly what a
// discard of that recording may take away again.
struct NewProjectRecording {
    std::filesystem::path recording;
    std::filesystem::path project;
    bool templates_folder_created = false;
    // Each seeded template file with the text it was given.
    std::vector<std::pair<std::filesystem::path, std::string>> seeded;
};

// The one shared application state: the settings, the services, and the runtime slots that the
// operations lock. Built once at start-up and shared for the life of the process.
//
// Threading: the services (AppServices) never change after construction and may be read from any thread. Each
// runtime slot has a mutex of its own; where two are held, they are taken in this order and never the other
// way: start flag → recording slot → pipeline queue → settings. The start flag is never waited for: whoever
// finds it held is refused. The recording mutex also guards what a start seeded and the level meter, which is
// stopped and joined only after that mutex is released. import_job_lock is taken before any of them and held
// for a whole import's pipeline run. The recording-list mutex is held only for a listing's scan, with no
// other. No slot's mutex is held while an event goes to the pages or while the
// main thread is waited for.

// The watch-folder worker sees the core as a WatchCore, held weakly; its imports and offers are those of
// the import operations.
class AppCore : public std::enable_shared_from_this<AppCore>,
                public library::watch::WatchCore,
                public AppServices {
    struct PrivateTag {};

public:
    // A held flag (the start flag, the screenshot flag), cleared when the claim goes.
    class FlagClaim {
    public:
        FlagClaim(FlagClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
        FlagClaim& operator=(FlagClaim&&) = delete;
        ~FlagClaim() {
            if (flag_ != nullptr) {
                flag_->clear();
            }
        }

    private:
        friend class AppCore;
        explicit FlagClaim(std::atomic_flag& flag) : flag_(&flag) {}
        std::atomic_flag* flag_;
    };

    AppCore(AppCoreParts parts, PrivateTag);
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Wraps the parts with empty runtime slots and applies the stored proxy choice.
    friend std::shared_ptr<AppCore> app_core_arc(AppCoreParts parts);

    // An owning reference for threads that outlive a call is obtained from this one.
    std::weak_ptr<AppCore> self_ref() { return weak_from_this(); }

    // Settings.
    records::Settings settings() const override { return stored_settings_.copy(); }
    storage::SharedSettings& stored_settings() { return stored_settings_; }
    // Runs one update operation (StoredSettings&) -> Status under the settings mutex, then sends the status
    // whatever the outcome; the new settings or the operation's error.
    template <typename Operation>
    base::Result<records::Settings> update_settings(Operation&& operation) {
        auto result = stored_settings_.update(std::forward<Operation>(operation));
        notify_status();
        return result;
    }
    // Holds the settings lock until the returned lock goes, for a change made with other locks held.
    storage::SettingsLock lock_settings() { return stored_settings_.lock(); }
    // Runs one update operation under a settings lock the caller holds and sends nothing: the caller runs
    // notify_status once it has released its locks. Never call update_settings while holding the lock.
    template <typename Operation>
    base::Result<records::Settings> update_settings_locked(storage::SettingsLock& held,
                                                           Operation&& operation) {
        return stored_settings_.update_locked(held, std::forward<Operation>(operation));
    }
    // Sends the recording status with the settings ("recording-status"). No settings or recording lock may
    // be held by the caller.
    void notify_status();

    // Takes the start flag; none when another start, root change or last-used change holds it.
    // The start flag: held by a recording start, a change of the library root or of the last project and
    // kind.
    std::optional<FlagClaim> try_claim_start() { return try_claim(start_in_progress_); }

    // The start flag, held only when nothing records and no pipeline job is queued: an update's install
    // holds it across its busy test and its hand-over, so no recording can begin meanwhile.
    std::optional<FlagClaim> try_begin_exclusive();

    // The recording. A start in the last project with the last kind; the status is sent whatever the
    // outcome, and a success answers the status of the new recording.
    base::Result<records::RecordingStatus> start_recording();
    // The quick-start controller's start: as start_recording in the given project with the kind, which
    // become the last used after a success (a failure to save them goes to the event sink).
    base::Result<records::RecordingStatus> start_recording_in(std::string project,
                                                              records::RecordingType kind);
    records::RecordingStatus recording_status();
    // Runs `action(audio::RecordingSlot&)` with the recording-slot mutex held.
    template <typename Action>
    decltype(auto) with_recording_slot(Action&& action) {
        std::lock_guard lock(recording_mutex_);
        return std::forward<Action>(action)(recording_slot_);
    }
    // Ends the running capture, queues it for its pipeline job and sends the status: the path of
    // "audio.m4a", or NotRecording, or the capture's error. A failure to queue goes to the event sink and
    // does not change the answer.
    base::Result<std::filesystem::path> stop_recording();
    // Ends the running capture and deletes its folder, with what its start seeded when it created the
    // project; nothing is queued. NotRecording (and no status) when none runs.
    base::Status discard_recording();
    // The capture of the recording in `folder` ended on its own: finishes it as a stop does. NotRecording
    // when that recording is no longer the running one.
    base::Result<std::filesystem::path> capture_failed(const std::filesystem::path& folder);
    // The recording in `folder` lost its system audio: reports it and sends the status, when that
    // recording is still the running one.
    void system_audio_failed(const std::filesystem::path& folder, const audio::CaptureError& error);
    // True while a recording runs or a pipeline job is queued or running.
    bool is_busy();

    // The pipeline queue. Writes a fresh "pipeline.json" (stage transcribing, the earlier language kept),
    // inserts the folder and hands the job to the spawner. PipelineBusy when the folder is queued already.
    base::Status queue_pipeline(pipeline::PipelineJob job, bool is_import);
    // After a stop: queues the recording when the stop succeeded and a kind was noted; returns the stop's
    // result unchanged and sends a queueing failure through the event sink.
    base::Result<std::filesystem::path> queue_stopped_recording(base::Result<std::filesystem::path> stopped,
                                                                std::optional<records::RecordingType> kind);
    // The job that processes a finished recording again, after checking its names, folders and files,
    // that it neither records nor is queued, and that it has a "pipeline.json" (whose kind the job takes).
    // Audio left unfinished is completed first; a recording that ended with neither audio nor a transcript
    // fails with AudioInvalid and no_audio_to_process.
    base::Result<pipeline::PipelineJob> check_recording_files(std::string_view project,
                                                              std::string_view folder, bool require_audio);
    // Queues the recording to be transcribed again in the language ("auto" or a listed code).
    base::Status retranscribe_recording(std::string_view project, std::string_view folder,
                                        std::string_view language);
    bool is_queued(const std::filesystem::path& folder) const;
    // Runs `action(const audio::RecordingSlot&, const std::set<std::filesystem::path>& queued)` with the
    // recording-slot mutex and then the queue mutex held: nothing starts, stops or is queued meanwhile.
    template <typename Action>
    decltype(auto) with_recording_and_queue(Action&& action) {
        std::lock_guard recording(recording_mutex_);
        std::lock_guard queue(queue_mutex_);
        return std::forward<Action>(action)(std::as_const(recording_slot_), std::as_const(pipeline_queue_));
    }
    // Runs `action(const std::set<std::filesystem::path>& queued)` with the queue mutex held.
    template <typename Action>
    decltype(auto) with_queue(Action&& action) const {
        std::lock_guard queue(queue_mutex_);
        return std::forward<Action>(action)(pipeline_queue_);
    }
    void release_queued(const std::filesystem::path& folder);
    std::mutex& import_job_lock() { return import_job_mutex_; }

    // Runs `action(std::vector<std::filesystem::path>&)` on the files offered for import (each at most
    // once, in the order offered) with their mutex held.
    template <typename Action>
    decltype(auto) with_import_offers(Action&& action) {
        std::lock_guard lock(import_offers_mutex_);
        return std::forward<Action>(action)(import_offers_);
    }

    // The project's recordings as `storage::scan_recordings` gives them, reading again only the recordings
    // that changed since the last listing. The listing cache's mutex is held for the listing alone.
    base::Result<std::vector<records::RecordingEntry>> scan_recordings(const std::filesystem::path& root,
                                                                       std::string_view project) {
        std::lock_guard lock(recording_list_mutex_);
        return recording_list_cache_.scan(root, project);
    }

    // Held while a screenshot is being taken: a second one answers at once with nothing taken.
    std::optional<FlagClaim> try_claim_shot() { return try_claim(shot_in_progress_); }

    // The library searches: each counts itself the latest, and one overtaken stops early; the text cache
    // lasts from one to the next.
    library::search::LibrarySearch& library_search() { return library_search_; }

    // Makes sure the library root holds its prompt templates; failures are dropped.
    void prepare_templates();
    // Pushes the stored proxy choice and the proxy password into the proxy settings; cannot fail.
    void apply_proxy();

private:
    static std::optional<FlagClaim> try_claim(std::atomic_flag& flag) {
        if (flag.test_and_set()) {
            return std::nullopt;
        }
        return FlagClaim(flag);
    }

    // The watch-folder worker's imports and offers (import_operations.cpp).
    base::Result<records::ImportOutcome> import_recordings(const records::ImportRequest& request,
                                                           records::ImportSource source) override;
    void offer_imports(const std::vector<std::filesystem::path>& paths) override;

    std::atomic_flag start_in_progress_;
    base::Status start_recording_core(std::optional<std::pair<std::string, records::RecordingType>> choice);
    // The stop from its first step, with the recording-slot lock the caller took.
    base::Result<std::filesystem::path> stop_locked(std::unique_lock<std::mutex> lock);
    // Starts the level meter of a recording that has just started, with the recording-slot lock held.
    void spawn_level_meter(std::shared_ptr<audio::LevelPeaks> peaks, audio::SharedFlag system_captured);

    storage::SharedSettings stored_settings_;

    // The recording, with what its start seeded and its level meter: all three under the recording mutex.
    std::mutex recording_mutex_;
    audio::RecordingSlot recording_slot_;
    std::optional<NewProjectRecording> new_project_recording_;
    // The sender is declared last so that it goes first: the thread sees its channel close and ends
    // before it is joined. Destroying the meter stops and joins it.
    struct LevelMeter {
        std::jthread thread;
        audio::StopSender stop;
    };
    std::optional<LevelMeter> level_meter_;

    mutable std::mutex queue_mutex_;
    std::set<std::filesystem::path> pipeline_queue_;

    std::mutex import_offers_mutex_;
    std::vector<std::filesystem::path> import_offers_;

    library::search::LibrarySearch library_search_;

    std::mutex recording_list_mutex_;
    storage::RecordingListCache recording_list_cache_;  // guarded by recording_list_mutex_

    std::atomic_flag shot_in_progress_;

    std::mutex import_job_mutex_;
};

std::shared_ptr<AppCore> app_core_arc(AppCoreParts parts);

// The recording status of a slot snapshot, as the pages receive it.
records::RecordingStatus recording_status_record(const audio::RecordingSnapshot& snapshot);

}  // namespace quorvale::app
