/*
 * Declares two writers that take the same instructions and transcript to different web services.
 * Each receives its Config once, at construction, and reads it on every transform; no member
 * changes it afterwards. The body builders are free functions over plain values, so a body can be
 * made without a writer or a transport.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "json/writer.hpp"
#include "net/http_transport.hpp"
#include "pipeline/writers/writer.hpp"

namespace quorvale::pipeline {

// Writes the document with the OpenAI chat completions service.
class OpenAiChatWriter final : public Writer {
public:
    struct Config {
        std::string key;
        // The path, beginning with "/v1/", is appended as is, so this must not end in a slash.
        std::string base_url;
        std::string model;
        std::chrono::nanoseconds timeout;
        // An answer that reaches this limit comes back as a truncation error, not as partial text.
        std::uint32_t max_completion_tokens;
        // Shared, so several writers can use one transport; it must be set before transform runs.
        std::shared_ptr<net::HttpTransport> transport;
    };

    explicit OpenAiChatWriter(Config config) : config_(std::move(config)) {}
    // The reference is valid only as long as the writer lives.
    const Config& config() const { return config_; }

    base::Result<std::string> transform(const std::string& instructions,
                                       const std::string& transcript) override;

private:
    Config config_;
};

// Writes the document with the Anthropic messages service.
class AnthropicWriter final : public Writer {
public:
    struct Config {
        std::string key;
        std::string base_url;
        std::string model;
        // Sent unchanged as the "effort" member of "output_config".
        std::string effort;
        std::chrono::nanoseconds timeout;
        std::uint32_t max_tokens;
        std::shared_ptr<net::HttpTransport> transport;
    };

    explicit AnthropicWriter(Config config) : config_(std::move(config)) {}
    const Config& config() const { return config_; }

    base::Result<std::string> transform(const std::string& instructions,
                                       const std::string& transcript) override;

private:
    Config config_;
};

// The request bodies, compact with members in byte order.
json::Written openai_chat_body(std::string_view model, std::uint32_t max_completion_tokens,
                                    std::string_view user_text);
json::Written anthropic_body(std::string_view model, std::string_view effort, std::uint32_t max_tokens,
                                  std::string_view user_text);

}  // namespace quorvale::pipeline
