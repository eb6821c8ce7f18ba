#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "app/error.hpp"

namespace quorvale::pipeline {

// Turns the instructions for one recording and its transcript into the document text. Made for one run.
class Writer {
public:
    virtual ~Writer() = default;
    // Each writer adds the writer system prompt and wraps the transcript itself.
    virtual app::Result<std::string> transform(const std::string& instructions, const std::string& transcript) = 0;
};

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
