#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/writers/cli_runner.hpp"
#include "pipeline/writers/writer.hpp"

namespace quorvale::pipeline {

// Writes the document with the Claude Code client the user has installed and logged in to.
class ClaudeCodeWriter final : public Writer {
public:
    ClaudeCodeWriter(std::shared_ptr<CliRunner> runner, std::chrono::nanoseconds timeout);

    base::Result<std::string> transform(const std::string& instructions,
                                       const std::string& transcript) override;

private:
    std::shared_ptr<CliRunner> runner_;
    std::chrono::nanoseconds timeout_;
};

// The client's arguments: JSON output, the writer system prompt, no tools, no session, no settings, no MCP.
std::vector<std::string> claude_code_arguments();

// Client output made fit for a message: one line of single-spaced words, key tokens hidden, 160 characters.
std::string tidy_client_text(std::string_view text);

}  // namespace quorvale::pipeline
