/*
 * Switches a core's parts over to speech recognition on this machine. It first looks for the
 * helper program and the generated models and returns a reason if either is missing, before
 * anything in the parts is changed. Then it replaces the model store and the service providers
 * together, so the core finds the models and the helper that reads them.
 */
#include "local_engine.hpp"

#include "audio/decode.hpp"
#include "net/proxy_aware_client.hpp"
#include "pipeline/run/service_providers.hpp"
#include "pipeline/transcription/openai_transcriber.hpp"
#include "pipeline/whisper/whisper_process.hpp"
#include "pipeline/writers/local_server.hpp"
#include "pipeline/writers/writer_factory.hpp"
#include "support/whisper_models.hpp"

namespace quorvale::testing {

std::optional<std::string> use_local_test_engine(app::AppCoreParts& parts) {
    const std::optional<std::filesystem::path> helper = whisper_helper();
    if (!helper) {
        return "this build has no speech-engine helper";
    }
    const std::optional<WhisperTestMaterial>& material = whisper_test_material();
    if (!material) {
        return "the test models could not be made";
    }
    std::vector<pipeline::ModelFile> files;
    for (const std::filesystem::path& model : {material->speech_model, material->vad_speech}) {
        files.push_back({"", "", model.filename().string(), std::filesystem::file_size(model)});
    }
    // The store gets one folder and bare file names, so both models must lie beside the speech
    // model. SettingsPeers::adjust_core sets this field too; when both are used, this call has to
    // come last.
    parts.whisper_models = std::make_shared<pipeline::ModelStore>(material->speech_model.parent_path(), files);
    parts.whisper_available = true;
    parts.providers = std::make_shared<pipeline::ServiceProviders>(
        pipeline::default_openai_transcription_config(),
        pipeline::default_writer_settings(net::make_transport_client(parts.proxy),
                                          pipeline::make_claude_cli_runner(parts.proxy),
                                          std::make_shared<pipeline::ProcessServerSpawner>()),
        std::make_shared<pipeline::ProcessWhisperApi>(*helper, parts.redactor),
        [](std::span<const std::uint8_t> m4a) { return audio::decode_m4a_to_pcm16k(m4a); });
    return std::nullopt;
}

}  // namespace quorvale::testing
