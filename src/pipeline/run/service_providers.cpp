/*
 * Connects a run's choices to the real transcribers and writers. A ServiceProviders holds the
 * settings, the Whisper interface and the decoder, and passes them to the factory that fits the
 * choice. The second make_service_providers builds the transport, runner and spawner and hands
 * them to the first.
 */
#include "pipeline/run/service_providers.hpp"

#include "audio/decode.hpp"
#include "net/proxy_aware_client.hpp"

namespace quorvale::pipeline {

ServiceProviders::ServiceProviders(OpenAiTranscriptionConfig transcription, WriterSettings writers,
                                   std::shared_ptr<WhisperApi> whisper, PcmDecoder decoder)
    : transcription_(std::move(transcription)),
      writers_(std::move(writers)),
      whisper_(std::move(whisper)),
      decoder_(std::move(decoder)) {}

base::Result<std::unique_ptr<Transcriber>> ServiceProviders::make_transcriber(
    const TranscriberChoice& choice) {
    if (const auto* openai = std::get_if<OpenAiTranscriberChoice>(&choice)) {
        // The transcriber uses the transport kept in the writer settings, so both share it.
        return make_openai_transcriber(transcription_, *openai, writers_.transport);
    }
    // std::get throws if the choice holds neither type, so a new engine needs its own branch
    // above.
    return make_whisper_transcriber(whisper_, std::get<WhisperTranscriberChoice>(choice), decoder_);
}

std::unique_ptr<Writer> ServiceProviders::make_writer(const WriterChoice& choice) {
    // The namespace is needed: inside the class the plain name finds this method, which takes one
    // argument.
    return pipeline::make_writer(writers_, choice);
}

std::shared_ptr<ServiceProviders> make_service_providers(std::shared_ptr<net::HttpTransport> transport,
                                                         std::shared_ptr<CliRunner> cli_runner,
                                                         std::shared_ptr<ServerSpawner> server_spawner,
                                                         std::shared_ptr<base::Redactor> log) {
    return std::make_shared<ServiceProviders>(
        default_openai_transcription_config(),
        default_writer_settings(std::move(transport), std::move(cli_runner), std::move(server_spawner)),
        system_whisper_api(std::move(log)),
        [](std::span<const std::uint8_t> m4a) { return audio::decode_m4a_to_pcm16k(m4a); });
}

std::shared_ptr<ServiceProviders> make_service_providers(std::shared_ptr<net::ProxySettings> proxy_settings,
                                                         std::shared_ptr<base::Redactor> log) {
    // proxy_settings is copied, not moved, because two calls need it and their order isn't fixed.
    return make_service_providers(net::make_transport_client(proxy_settings),
                                  make_claude_cli_runner(proxy_settings),
                                  std::make_shared<ProcessServerSpawner>(), std::move(log));
}

}  // namespace quorvale::pipeline
