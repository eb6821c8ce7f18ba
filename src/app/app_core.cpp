#include "app/app_core.hpp"

#include "app/pipeline_job.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/level_meter.hpp"
#include "audio/loopback_source.hpp"
#include "audio/mic_source.hpp"
#include "base/app_identity.hpp"
#include "net/proxy_aware_client.hpp"
#include "pipeline/models/model_catalog.hpp"
#include "pipeline/run/service_providers.hpp"
#include "pipeline/run/templates.hpp"
#include "pipeline/whisper/whisper_api.hpp"
#include "pipeline/writers/local_server.hpp"
#include "platform/linux/pulse_audio_devices.hpp"
#include "platform/secret_keyring.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/settings_load.hpp"
#include "text/unicode.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;

namespace {

net::ProxyMode net_proxy_mode(records::ProxyMode mode) {
    switch (mode) {
        case records::ProxyMode::none:
            return net::ProxyMode::none;
        case records::ProxyMode::manual:
            return net::ProxyMode::manual;
        case records::ProxyMode::system:
            break;
    }
    return net::ProxyMode::system;
}

// The microphone, the system audio and the encoder of recordings, over the desktop's audio server.
void add_audio_factories(AppCoreParts& parts) {
    std::shared_ptr<platform::AudioDeviceLibrary> devices = platform::linux_audio::make_pulse_audio_library();
    parts.mic_factory = [devices]() -> base::Result<std::unique_ptr<audio::AudioSource>> {
        auto source = audio::open_default_input(*devices);
        if (!source) {
            return base::fail(std::move(source.error()));
        }
        return std::unique_ptr<audio::AudioSource>(std::move(*source));
    };
    parts.loopback_factory =
        [devices]() -> std::expected<std::unique_ptr<audio::AudioSource>, audio::CaptureError> {
        auto source = audio::default_output_config(*devices);
        if (!source) {
            return std::unexpected(std::move(source.error()));
        }
        return std::unique_ptr<audio::AudioSource>(std::move(*source));
    };
    parts.encoder_factory = audio::encoder::aac_writer_open;
}

}  // namespace

base::Result<AppCoreParts> app_core_new(const platform::KnownFolders& folders,
                                        std::shared_ptr<records::EventSink> events) {
    const std::optional<fs::path> documents = folders.documents();
    if (!documents) {
        return base::fail(base::AppError::Kind::Io, "The Documents folder cannot be found");
    }
    const std::optional<fs::path> app_data =
        platform::application_data_folder(folders, base::application_identifier);
    if (!app_data) {
        return base::fail(base::AppError::Kind::Io, "The application data folder cannot be found");
    }

    AppCoreParts parts;
    parts.stored_settings = storage::load_settings(*app_data / storage::settings_file_name,
                                                   storage::default_settings(*documents));
    parts.clock = std::make_shared<SystemClock>();
    parts.mic_access = std::make_shared<AllowedMicAccess>();
    add_audio_factories(parts);
    parts.events = std::move(events);
    parts.proxy = net::process_proxy_settings();
    parts.redactor = base::Redactor::on_stderr();
    parts.providers = pipeline::make_service_providers(parts.proxy, parts.redactor);
    parts.keys = std::make_shared<storage::FileKeyStore>(*app_data / storage::keys_file_name,
                                                         platform::make_secret_keyring());
    parts.jobs = std::make_shared<ThreadJobSpawner>();
    parts.whisper_models = pipeline::make_whisper_model_store(*app_data);
    parts.download_client = net::make_download_client(parts.proxy);
    parts.writer_models = pipeline::make_writer_model_store(*app_data);
    parts.writer_server = pipeline::local_writer_launcher();
    parts.launcher = platform::make_desktop_launcher();
    parts.chunk_ms = 120000;
    parts.whisper_available = pipeline::whisper_available();
    return parts;
}

AppCore::AppCore(AppCoreParts parts, PrivateTag)
    : writer_server(std::move(parts.writer_server)),
      launcher(std::move(parts.launcher)),
      clock(std::move(parts.clock)),
      mic_access(std::move(parts.mic_access)),
      mic_factory(std::move(parts.mic_factory)),
      loopback_factory(std::move(parts.loopback_factory)),
      encoder_factory(std::move(parts.encoder_factory)),
      events(std::move(parts.events)),
      providers(std::move(parts.providers)),
      keys(std::move(parts.keys)),
      redactor(std::move(parts.redactor)),
      jobs(std::move(parts.jobs)),
      whisper_models(std::move(parts.whisper_models)),
      download_client(std::move(parts.download_client)),
      writer_models(std::move(parts.writer_models)),
      proxy(std::move(parts.proxy)),
      chunk_ms(parts.chunk_ms),
      whisper_available(parts.whisper_available),
      stored_settings_(std::move(parts.stored_settings)) {}

std::shared_ptr<AppCore> app_core_arc(AppCoreParts parts) {
    auto core = std::make_shared<AppCore>(std::move(parts), AppCore::PrivateTag{});
    core->apply_proxy();
    return core;
}

records::RecordingStatus recording_status_record(const audio::RecordingSnapshot& snapshot) {
    records::RecordingStatus status;
    status.recording = snapshot.recording;
    status.project = snapshot.project;
    status.kind = snapshot.kind;
    status.dir = snapshot.dir;
    status.elapsedMs = snapshot.elapsed_ms;
    status.capture = snapshot.capture;
    return status;
}

void AppCore::notify_status() {
    events->recording_status(recording_status(), settings());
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
    std::optional<records::RecordingType> kind;
    base::Result<fs::path> stopped;
    {
        std::lock_guard lock(recording_mutex_);
        if (recording_slot_) {
            kind = recording_slot_->kind;
        }
        stopped = audio::end_capture(recording_slot_);
    }
    join_level_meter();
    set_active_folder(std::nullopt);
    notify_status();
    return queue_stopped_recording(std::move(stopped), kind);
}

void AppCore::join_level_meter() {
    std::optional<LevelMeter> meter;
    {
        std::lock_guard lock(level_meter_mutex_);
        meter.swap(level_meter_);
    }
    if (!meter) {
        return;
    }
    // Dropping the sender ends the meter.
    { audio::StopSender dropped = std::move(meter->stop); }
    if (meter->thread.joinable()) {
        meter->thread.join();
    }
}

void AppCore::spawn_level_meter(std::shared_ptr<audio::LevelPeaks> peaks, audio::SharedFlag system_captured) {
    join_level_meter();
    auto [stop, stop_receiver] = audio::make_stop_channel();
    audio::LevelSink sink = [sink = events](const audio::LevelReading& reading) {
        sink->recording_level(records::RecordingLevel{reading.mic, reading.system});
    };
    std::jthread thread([receiver = std::move(stop_receiver), peaks = std::move(peaks),
                         sink = std::move(sink), flag = std::move(system_captured)]() mutable {
        audio::level_meter_thread(std::move(receiver), std::move(peaks), std::move(sink), std::move(flag));
    });
    std::lock_guard lock(level_meter_mutex_);
    level_meter_.emplace(LevelMeter{std::move(stop), std::move(thread)});
}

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

namespace {

// Puts the folder's "pipeline.json" back as it was before a queueing that could not go on.
void restore_pipeline_state(const fs::path& folder, const std::optional<records::PipelineState>& previous) {
    if (previous) {
        (void)storage::write_pipeline_state(folder, *previous);
        return;
    }
    std::error_code ignored;
    fs::remove(folder / "pipeline.json", ignored);
}

}  // namespace

base::Status AppCore::queue_pipeline(pipeline::PipelineJob job, bool is_import) {
    const fs::path folder = job.root / job.project / job.folder;
    std::optional<records::PipelineState> previous;
    {
        std::lock_guard lock(queue_mutex_);
        if (pipeline_queue_.contains(folder)) {
            return base::fail(base::AppError::Kind::PipelineBusy);
        }
        records::PipelineState fresh;
        fresh.version = 1;
        fresh.kind = job.kind;
        fresh.stage = records::PipelineStage::transcribing;
        fresh.updatedAt = pipeline::local_timestamp();
        previous = storage::read_pipeline_state(folder);
        if (previous) {
            fresh.language = previous->language;
        }
        if (auto written = storage::write_pipeline_state(folder, fresh); !written) {
            return written;
        }
        pipeline_queue_.insert(folder);
    }
    PipelineJob queued{QueueGuard(folder, self_ref()), std::move(job), is_import};
    auto spawned =
        jobs->spawn([queued = std::move(queued)]() mutable { run_pipeline_job(std::move(queued)); });
    if (!spawned) {
        // The dropped job has taken the folder out of the queue; its state must not claim a run.
        restore_pipeline_state(folder, previous);
        return spawned;
    }
    return {};
}

base::Result<fs::path> AppCore::queue_stopped_recording(base::Result<fs::path> stopped,
                                                        std::optional<records::RecordingType> kind) {
    if (!stopped || !kind) {
        return stopped;
    }
    const fs::path recording = stopped->parent_path();
    const fs::path project = recording.parent_path();
    const fs::path root = project.parent_path();
    if (recording.filename().empty() || project.filename().empty() || root.empty()) {
        return stopped;
    }
    pipeline::PipelineJob job;
    job.root = root;
    job.project = text::utf8_lossy(project.filename().native());
    job.folder = text::utf8_lossy(recording.filename().native());
    job.kind = *kind;
    if (auto queued = queue_pipeline(std::move(job), false); !queued) {
        events->app_error(queued.error());
    }
    return stopped;
}

bool AppCore::is_queued(const fs::path& folder) const {
    std::lock_guard lock(queue_mutex_);
    return pipeline_queue_.contains(folder);
}

void AppCore::release_queued(const fs::path& folder) {
    std::lock_guard lock(queue_mutex_);
    pipeline_queue_.erase(folder);
}

std::optional<fs::path> AppCore::active_folder() const {
    std::lock_guard lock(active_folder_mutex_);
    return active_folder_;
}

void AppCore::set_active_folder(std::optional<fs::path> folder) {
    std::lock_guard lock(active_folder_mutex_);
    active_folder_ = std::move(folder);
}

void AppCore::prepare_templates() {
    const fs::path root = settings().root;
    (void)pipeline::migrate_templates_folder(root);
    (void)pipeline::seed_templates(root / pipeline::templates_folder_name, pipeline::builtin_template);
}

void AppCore::apply_proxy() {
    const records::Settings stored = settings();
    net::ManualProxy manual;
    manual.mode = net_proxy_mode(stored.proxyMode);
    manual.url = stored.proxyUrl;
    manual.username = stored.proxyUsername;
    manual.bypass = stored.proxyBypass;
    if (auto password = keys->get_proxy_password(); password) {
        manual.password = std::move(*password);
    }
    net::apply_proxy_settings(*proxy, std::move(manual));
}

}  // namespace quorvale::app
