#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::pipeline {

// What a finished command-line client left behind.
struct CliOutput {
    std::string output;            // standard output, as bytes
    std::string error;             // standard error, as bytes
    std::optional<int> exit_code;  // none when a signal ended it
    std::optional<int> signal;     // the signal that ended it
    bool success = false;          // exit code 0
};

struct CliError {
    enum class Kind { NotFound, Spawn, Timeout };
    Kind kind;
    std::string description;  // Spawn: the description of the failure's kind ("entity not found")

    friend bool operator==(const CliError&, const CliError&) = default;
};

// Runs the Claude Code client once. Shared by every writer that needs it.
class CliRunner {
public:
    virtual ~CliRunner() = default;
    virtual std::expected<CliOutput, CliError> run(const std::vector<std::string>& arguments,
                                                   const std::string& input,
                                                   std::chrono::nanoseconds timeout) = 0;
};

}  // namespace quorvale::pipeline
