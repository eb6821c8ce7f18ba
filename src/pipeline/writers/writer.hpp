#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"

namespace quorvale::pipeline {

// Turns the instructions for one recording and its transcript into the document text. Made for one run.
class Writer {
public:
    virtual ~Writer() = default;
    // Each writer adds the writer system prompt and wraps the transcript itself.
    virtual base::Result<std::string> transform(const std::string& instructions,
                                                const std::string& transcript) = 0;
};

// "transform_failed" carrying the text: how a writer reports that it got no document.
inline std::unexpected<base::AppError> transform_failed(std::string text) {
    return base::fail(base::AppError::Kind::Transform, std::move(text));
}

// "Transform failed: <status>/<reason>" for a service's answer that holds no document.
inline std::unexpected<base::AppError> answer_failed(std::uint16_t status, std::string_view reason) {
    return transform_failed("Transform failed: " + std::to_string(status) + "/" + std::string(reason));
}

struct AnthropicWriterChoice {
    std::string key;
};
struct OpenAiWriterChoice {
    std::string key;
};
struct OllamaWriterChoice {
    std::string base_url;
    std::string model;
};
struct ClaudeCodeWriterChoice {};
struct LocalWriterChoice {
    std::filesystem::path server_path;
    std::filesystem::path model_path;
};

using WriterChoice = std::variant<AnthropicWriterChoice, OpenAiWriterChoice, OllamaWriterChoice,
                                  ClaudeCodeWriterChoice, LocalWriterChoice>;

}  // namespace quorvale::pipeline
