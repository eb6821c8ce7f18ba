#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "net/http_transport.hpp"
#include "pipeline/writers/writer.hpp"

namespace quorvale::pipeline {

// Writes the document with an Ollama server the user runs.
class OllamaWriter final : public Writer {
public:
    struct Config {
        std::string base_url;  // as stored; "/api/chat" is appended unchanged
        std::string model;
        std::chrono::nanoseconds timeout;
        std::shared_ptr<net::HttpTransport> transport;
    };

    explicit OllamaWriter(Config config) : config_(std::move(config)) {}
    const Config& config() const { return config_; }

    base::Result<std::string> transform(const std::string& instructions,
                                       const std::string& transcript) override;

private:
    Config config_;
};

}  // namespace quorvale::pipeline
