#pragma once

#include <memory>

#include "net/proxy/proxy_settings.hpp"
#include "pipeline/run/providers.hpp"
#include "pipeline/transcription/local_engine.hpp"
#include "pipeline/transcription/openai_transcriber.hpp"
#include "pipeline/writers/writer_factory.hpp"

namespace quorvale::pipeline {

// The provider service of the program: built once at start, never changed.
class ServiceProviders final : public Providers {
public:
    ServiceProviders(OpenAiTranscriptionConfig transcription, WriterSettings writers,
                     std::shared_ptr<WhisperApi> whisper, PcmDecoder decoder);

    // OpenAI: cannot fail. Whisper: loads the model ("whisper_model_invalid"), or "whisper_unavailable"
    // in a build without whisper.cpp.
    base::Result<std::unique_ptr<Transcriber>> make_transcriber(const TranscriberChoice& choice) override;
    std::unique_ptr<Writer> make_writer(const WriterChoice& choice) override;

private:
    OpenAiTranscriptionConfig transcription_;
    WriterSettings writers_;
    std::shared_ptr<WhisperApi> whisper_;
    PcmDecoder decoder_;
};

// The defaults, the shared transport for the OpenAI transcriber and the writers, this build's speech engine
// (logging into `log`) and the recording decoder.
std::shared_ptr<ServiceProviders> make_service_providers(std::shared_ptr<net::HttpTransport> transport,
                                                         std::shared_ptr<CliRunner> cli_runner,
                                                         std::shared_ptr<ServerSpawner> server_spawner,
                                                         std::shared_ptr<base::Redactor> log);

// The program's providers over the process-wide proxy settings: one transport client for the transcriber
// and the writers, the Claude Code runner given that proxy, and local servers run as child processes.
std::shared_ptr<ServiceProviders> make_service_providers(std::shared_ptr<net::ProxySettings> proxy_settings,
                                                         std::shared_ptr<base::Redactor> log);

}  // namespace quorvale::pipeline
