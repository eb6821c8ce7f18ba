/*
 * Puts the shared application state together in two steps, then serves its proxy, template and
 * status updates. app_core_new resolves the folders, loads the settings and creates the services,
 * and is the step that can return an error; app_core_arc moves the result into a shared AppCore
 * and applies the proxy at once. The providers, the download client and apply_proxy all work with
 * the same proxy object, which ties the stored choice to them.
 */
#include "app/app_core.hpp"

#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/loopback_source.hpp"
#include "audio/mic_source.hpp"
#include "base/app_identity.hpp"
#include "base/failure.hpp"
#include "net/notices/notices.hpp"
#include "net/proxy_aware_client.hpp"
#include "pipeline/models/model_catalog.hpp"
#include "pipeline/run/service_providers.hpp"
#include "pipeline/run/templates.hpp"
#include "pipeline/whisper/whisper_api.hpp"
#include "pipeline/writers/local_server.hpp"
#include "platform/linux/pulse_audio_devices.hpp"
#include "platform/secret_keyring.hpp"
#include "storage/settings_load.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;

namespace {

// The system case leaves the switch to share the final return, so a value outside the enumeration
// also becomes system.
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
    // Both factories capture this pointer by value, so the one device library lives as long as
    // either of them. A source is requested only when a factory is called.
    std::shared_ptr<platform::AudioDeviceLibrary> devices = platform::linux_audio::make_pulse_audio_library();
    parts.mic_factory = [devices]() -> base::Result<std::unique_ptr<audio::AudioSource>> {
        auto source = TRY(audio::open_default_input(*devices));
        return std::unique_ptr<audio::AudioSource>(std::move(source));
    };
    parts.loopback_factory =
        [devices]() -> std::expected<std::unique_ptr<audio::AudioSource>, audio::CaptureError> {
        auto source = TRY(audio::default_output_config(*devices));
        return std::unique_ptr<audio::AudioSource>(std::move(source));
    };
    parts.encoder_factory = audio::encoder::aac_writer_open;
}

// The manifest that ships with the program, in its resource folder; a path that does not exist when the
// program cannot tell where it lies, so that the built-in list without digests is offered.
fs::path installed_model_manifest() {
    const std::optional<fs::path> resources = net::notices::program_resource_folder();
    return resources ? *resources / pipeline::model_manifest_file_name : fs::path();
}

}  // namespace

base::Result<AppCoreParts> app_core_new(const platform::KnownFolders& folders,
                                        std::shared_ptr<records::EventSink> events) {
    const std::optional<fs::path> documents = folders.documents();
    if (!documents) {
        return base::fail(base::AppError::Kind::Io, "The Documents folder cannot be found");
    }
    // Both folders are resolved before any service is created, so a failure returns with nothing
    // half built.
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
    // Set before the providers and the download client, which are both handed this pointer;
    // created earlier, they would get a null one.
    parts.proxy = net::process_proxy_settings();
    parts.redactor = base::Redactor::on_stderr();
    parts.providers = pipeline::make_service_providers(parts.proxy, parts.redactor);
    parts.keys = std::make_shared<storage::FileKeyStore>(*app_data / storage::keys_file_name,
                                                         platform::make_secret_keyring());
    parts.jobs = std::make_shared<ThreadJobSpawner>();
    // Loaded once so that the whisper and writer model stores work from the same manifest.
    const pipeline::ModelManifest manifest = pipeline::load_model_manifest(installed_model_manifest());
    parts.whisper_models = pipeline::make_whisper_model_store(*app_data, manifest);
    parts.download_client = net::make_download_client(parts.proxy);
    parts.writer_models = pipeline::make_writer_model_store(*app_data, manifest);
    parts.writer_server = pipeline::local_writer_launcher();
    parts.launcher = platform::make_desktop_launcher();
    parts.whisper_available = pipeline::whisper_available();
    return parts;
}

// The cast moves only the AppServices part, which leaves stored_settings intact for the member
// initialiser that follows.
AppCore::AppCore(AppCoreParts parts, PrivateTag)
    : AppServices(std::move(static_cast<AppServices&>(parts))),
      stored_settings_(std::move(parts.stored_settings)) {}

// make_shared needs a public constructor, so the constructor asks for a tag whose private type
// this friend can name. The proxy is applied after construction because apply_proxy reads the
// settings and the key store from the finished core.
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

void AppCore::prepare_templates() {
    // One copy of the root serves both steps, so a settings change in between cannot split them
    // across two folders. Migration goes first, and seeding then works on what it left.
    const fs::path root = settings().root;
    // The templates are a convenience: a root that refuses them still records, and the next start tries
    // again.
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
    // The password comes from the key store, not the settings. When it cannot be read,
    // manual.password keeps its initial value and the rest of the proxy choice is still applied.
    if (auto password = keys->get_proxy_password(); password) {
        manual.password = std::move(*password);
    }
    net::apply_proxy_settings(*proxy, std::move(manual));
}

}  // namespace quorvale::app
