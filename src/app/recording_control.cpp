// The recording operations of AppCore: start, stop, discard, the reactions to a capture that ends on its
// own or loses its system audio, the level meter and the busy test.

#include <system_error>

#include "app/app_core.hpp"
#include "app/project_seed.hpp"
#include "app/recording_watch.hpp"
#include "audio/level_meter.hpp"
#include "audio/mixed_source.hpp"
#include "audio/mixer.hpp"
#include "base/failure.hpp"
#include "storage/archive_marker.hpp"
#include "storage/project_names.hpp"
#include "storage/recording_folders.hpp"
#include "storage/settings_update.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;
using base::AppError;

// Takes the start claim first and tests for business second. start_recording_core needs the same
// claim, so no recording can begin between the test and the return. The caller keeps others out
// for as long as it holds the returned claim; an empty result means that the claim was taken or
// that a recording or queued work exists.
std::optional<AppCore::FlagClaim> AppCore::try_begin_exclusive() {
    auto hold = try_claim_start();
    if (!hold || is_busy()) {
        return std::nullopt;
    }
    return hold;
}

namespace {

// Only an undecided status leads to a request, and a true answer to it counts as permission. Any
// other status except allowed fails without asking.
base::Status check_microphone_access(MicAccess& access) {
    const MicAccessStatus status = access.access_status();
    if (status == MicAccessStatus::allowed) {
        return {};
    }
    if (status == MicAccessStatus::undecided && access.request_access()) {
        return {};
    }
    return base::fail(AppError::Kind::MicPermissionDenied);
}

// Undoes the folders of a start whose capture could not begin; a project folder that was there before
// stays, empty or not.
void remove_unused_folders(const storage::CreatedRecordingFolder& created) {
    std::error_code ignored;
    // fs::remove deletes a directory only when it is empty, so a folder that already received a
    // file stays. It then returns false, and the project folder is left alone too.
    if (fs::remove(created.path, ignored) && created.project_was_absent) {
        fs::remove(created.path.parent_path(), ignored);
    }
}

}  // namespace

// Does the slow work, asking for access and opening the devices, before it takes recording_mutex_,
// so that status readers need not wait for it. The claim in `hold` lasts until the return and
// keeps a second start out meanwhile. The microphone is required; system audio is optional, and
// its absence is only reported.
base::Status AppCore::start_recording_core(
    std::optional<std::pair<std::string, records::RecordingType>> choice) {
    const std::optional<FlagClaim> hold = try_claim_start();
    if (!hold) {
        return base::fail(AppError::Kind::AlreadyRecording);
    }
    // The choice changes this copy alone. start_recording_in stores it as the last used one, and
    // only after the start succeeded.
    records::Settings chosen = settings();
    if (choice) {
        chosen.lastProject = std::move(choice->first);
        chosen.lastType = choice->second;
    }
    TRY(storage::validate_project_name(chosen.lastProject));
    // An early answer that spares the access request and the opening of devices. The test that
    // decides is the one on the slot below, made under the lock.
    if (recording_status().recording) {
        return base::fail(AppError::Kind::AlreadyRecording);
    }
    TRY(check_microphone_access(*mic_access));
    auto mic = TRY(mic_factory());
    std::unique_ptr<audio::AudioSource> system;
    std::optional<audio::CaptureError> system_missing;
    // A loopback that does not open leaves `system` null and keeps its error for the report; the
    // start goes on with the microphone.
    if (auto opened = loopback_factory()) {
        system = std::move(*opened);
    } else {
        system_missing = std::move(opened.error());
    }
    std::unique_ptr<audio::MixedSource> mixed =
        audio::mixed_source_new(std::move(mic), std::move(system), audio::kMaxSystemLead, audio::kMicWait);
    // `mixed` is moved into begin_capture below, which leaves the object itself in place. This
    // reference still reaches it afterwards, and so relies on the capture keeping the source
    // alive.
    audio::MixedSource& mix = *mixed;

    std::optional<AppError> system_report;
    {
        std::lock_guard lock(recording_mutex_);
        if (recording_slot_) {
            return base::fail(AppError::Kind::AlreadyRecording);
        }
        auto created = TRY(storage::create_recording_folder(chosen.root, chosen.lastProject, clock->now()));
        const fs::path& folder = created.path;
        const fs::path project_folder = folder.parent_path();
        // Set before the capture begins, so that a loss in its first moments is reported as well.
        // The folder tells system_audio_failed which recording the loss belongs to.
        mix.set_status_callback(on_system_audio_status(self_ref(), folder));
        if (auto begun =
                audio::begin_capture(recording_slot_, folder, chosen.lastProject, chosen.lastType,
                                     std::move(mixed), encoder_factory, on_capture_ended(self_ref(), folder));
            !begun) {
            remove_unused_folders(created);
            return begun;
        }
        std::optional<NewProjectRecording> seeded;
        if (created.project_was_absent) {
            seeded = seed_new_project(chosen.root, chosen.lastProject, folder);
        }
        // Assigned even when empty: a leftover from an earlier recording would make
        // discard_recording remove the wrong project.
        new_project_recording_ = std::move(seeded);
        // Recording into an archived project brings it back.
        if (storage::read_archive_marker(project_folder)) {
            // The recording goes on; the project only stays archived.
            (void)storage::write_archive_marker(project_folder, false, clock->now());
        }
        // Started under the lock, so that the slot and its meter change together for stop_locked
        // and discard_recording.
        spawn_level_meter(mix.peaks(), mix.system_captured());
        if (!mix.system_captured()->load()) {
            // The error from opening the loopback comes first; the mixer is asked only when there
            // was none. Without a reason from either, nothing is reported.
            if (std::optional<audio::CaptureError> reason =
                    system_missing ? system_missing : mix.system_reason()) {
                system_report = audio::system_audio_fallback_error(*reason);
            }
        }
    }
    // Sent with the recording slot free: the page event reaches the tray and the quick-start controller,
    // which read the recording status.
    if (system_report) {
        events->app_error(*system_report);
    }
    return {};
}

// The status goes out after a failed start too. The returned record is read afresh, so a recording
// that has ended in the meantime shows as ended.
base::Result<records::RecordingStatus> AppCore::start_recording() {
    auto started = start_recording_core(std::nullopt);
    notify_status();
    if (!started) {
        return base::fail(std::move(started.error()));
    }
    return recording_status();
}

base::Result<records::RecordingStatus> AppCore::start_recording_in(std::string project,
                                                                   records::RecordingType kind) {
    auto started = start_recording_core(std::pair(project, kind));
    if (started) {
        // The recording is already running here, so a failure to save the last used project is
        // sent as an event and does not fail the start.
        auto saved = stored_settings_.update([&](storage::StoredSettings& stored) {
            return storage::update_settings_last_used(stored, project, kind);
        });
        if (!saved) {
            events->app_error(saved.error());
        }
    }
    notify_status();
    if (!started) {
        return base::fail(std::move(started.error()));
    }
    return recording_status();
}

records::RecordingStatus AppCore::recording_status() {
    audio::RecordingSnapshot snapshot;
    {
        std::lock_guard lock(recording_mutex_);
        snapshot = audio::recording_status_snapshot(recording_slot_);
    }
    return recording_status_record(snapshot);
}

base::Result<fs::path> AppCore::stop_recording() {
    return stop_locked(std::unique_lock(recording_mutex_));
}

// Takes the lock already held, so that a caller's test of the slot and the end of the capture form
// one step. The kind is read before end_capture gets the slot. With an empty slot the kind stays
// empty, and the result of end_capture goes to queue_stopped_recording all the same.
base::Result<fs::path> AppCore::stop_locked(std::unique_lock<std::mutex> lock) {
    std::optional<records::RecordingType> kind;
    if (recording_slot_) {
        kind = recording_slot_->kind;
    }
    base::Result<fs::path> stopped = audio::end_capture(recording_slot_);
    // Both are taken with the slot still held, so that a start that follows at once keeps its own.
    std::optional<LevelMeter> meter = std::exchange(level_meter_, std::nullopt);
    new_project_recording_.reset();
    // Joining the meter and queueing can take time, and neither needs the slot.
    lock.unlock();
    meter.reset();  // stops and joins the meter, so no level reading follows the status
    notify_status();
    return queue_stopped_recording(std::move(stopped), kind);
}

// Ends the capture and takes what belongs to it under the lock, then deletes with the lock free.
// Unlike stop_locked, it hands nothing to queue_stopped_recording.
base::Status AppCore::discard_recording() {
    fs::path folder;
    std::optional<LevelMeter> meter;
    std::optional<NewProjectRecording> created;
    {
        std::lock_guard lock(recording_mutex_);
        if (!recording_slot_) {
            return base::fail(AppError::Kind::NotRecording);
        }
        folder = recording_slot_->folder;
        // The folder is removed below, whatever the capture's end wrote.
        (void)audio::end_capture(recording_slot_);
        meter = std::exchange(level_meter_, std::nullopt);
        created = std::exchange(new_project_recording_, std::nullopt);
    }
    meter.reset();  // stops and joins the meter

    base::Status removed;
    std::error_code error;
    fs::remove_all(folder, error);
    // A folder that is already gone counts as removed. Another error is kept and returned at the
    // end, so the project cleanup and the status still follow.
    if (error && error != std::errc::no_such_file_or_directory) {
        removed = base::fail(base::app_error_from_io(error));
    }
    // Set only when this recording's start created the project folder, so a project that existed
    // before is not touched.
    if (created) {
        remove_seeded_project(*created);
    }
    notify_status();
    return removed;
}

// The call comes from a detached thread and can be late. If recording A fails but the user has
// stopped it and started B, the slot holds B's folder, the comparison fails and B runs on. The
// lock moves into stop_locked, so the slot cannot change between the test and the stop.
base::Result<fs::path> AppCore::capture_failed(const fs::path& folder) {
    std::unique_lock lock(recording_mutex_);
    if (!recording_slot_ || recording_slot_->folder != folder) {
        return base::fail(AppError::Kind::NotRecording);
    }
    return stop_locked(std::move(lock));
}

// Ignores a late call by the same folder test as capture_failed. The recording is not stopped, and
// the lock is released before the events because their receivers read the recording status.
void AppCore::system_audio_failed(const fs::path& folder, const audio::CaptureError& error) {
    {
        std::lock_guard lock(recording_mutex_);
        if (!recording_slot_ || recording_slot_->folder != folder) {
            return;
        }
    }
    events->app_error(audio::system_audio_lost_error(error));
    notify_status();
}

// The caller holds recording_mutex_, which guards level_meter_.
void AppCore::spawn_level_meter(std::shared_ptr<audio::LevelPeaks> peaks, audio::SharedFlag system_captured) {
    auto [stop, stop_receiver] = audio::make_stop_channel();
    // The sink holds its own copy of `events` and not `this`, so the meter thread does not reach
    // into the core.
    audio::LevelSink sink = [sink = events](const audio::LevelReading& reading) {
        sink->recording_level(records::RecordingLevel{reading.mic, reading.system});
    };
    std::jthread thread;
    try {
        thread = std::jthread([receiver = std::move(stop_receiver), peaks = std::move(peaks),
                               sink = std::move(sink), flag = std::move(system_captured)]() mutable {
            audio::level_meter_thread(std::move(receiver), std::move(peaks), std::move(sink),
                                      std::move(flag));
        });
    } catch (const std::system_error&) {
        exit_for_spawn_failure();
    }
    level_meter_.emplace(LevelMeter{std::move(thread), std::move(stop)});
}

// The two mutexes are taken one after the other, never together, so no lock order arises. The
// answer can be outdated on return; try_begin_exclusive holds the start claim to keep new
// recordings out.
bool AppCore::is_busy() {
    {
        std::lock_guard lock(recording_mutex_);
        if (recording_slot_) {
            return true;
        }
    }
    std::lock_guard lock(queue_mutex_);
    return !pipeline_queue_.empty();
}

}  // namespace quorvale::app
