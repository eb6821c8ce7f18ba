#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/http_transport.hpp"
#include "net/proxy/proxy_settings.hpp"
#include "pipeline/writers/cli_runner.hpp"
#include "pipeline/writers/local_server.hpp"
#include "pipeline/writers/writer.hpp"

namespace quorvale::pipeline {

// What every writer of a kind gets; made once at start and never changed.
struct WriterSettings {
    struct Anthropic {
        std::string base_url;
        std::string model;
        std::string effort;
        std::chrono::nanoseconds timeout;
        std::uint32_t max_tokens;
    };
    struct OpenAiChat {
        std::string base_url;
        std::string model;
        std::chrono::nanoseconds timeout;
        std::uint32_t max_completion_tokens;
    };

    Anthropic anthropic;
    OpenAiChat openai_chat;
    std::chrono::nanoseconds ollama_timeout;
    std::chrono::nanoseconds claude_code_timeout;
    std::shared_ptr<net::HttpTransport> transport;
    std::shared_ptr<CliRunner> cli_runner;
    std::shared_ptr<ServerSpawner> server_spawner;
};

// The program's settings: the public API origins, the models and limits, and the shared services.
WriterSettings default_writer_settings(std::shared_ptr<net::HttpTransport> transport,
                                       std::shared_ptr<CliRunner> cli_runner,
                                       std::shared_ptr<ServerSpawner> server_spawner);

// The writer for one run. It keeps the shared services alive while it exists.
std::unique_ptr<Writer> make_writer(const WriterSettings& settings, const WriterChoice& choice);

// The Claude Code runner of the program: the client gets the proxy the program would use for Anthropic.
std::shared_ptr<CliRunner> make_claude_cli_runner(std::shared_ptr<net::ProxySettings> proxy_settings);

}  // namespace quorvale::pipeline
