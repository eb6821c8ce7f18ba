#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/writers/cli_runner.hpp"
#include "platform/child_process.hpp"

namespace quorvale::pipeline {

// Reads one environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_environment(const std::string& name);

// The folders searched for the client, in order: PATH, then ~/.local/bin, ~/.claude/local, ~/.npm-global/bin.
std::vector<std::filesystem::path> claude_client_folders(const EnvLookup& lookup);
// The first executable regular file named "claude" in those folders.
std::optional<std::filesystem::path> find_claude_client(const EnvLookup& lookup);

// The environment changes that pass the program's proxy choice on to the client, asked for on every run.
using ChildProxyEnv = std::function<std::vector<platform::EnvChange>()>;

// Runs the client found on this computer as a child process in the temporary folder.
class ClaudeCliRunner final : public CliRunner {
public:
    explicit ClaudeCliRunner(ChildProxyEnv proxy_env, EnvLookup lookup = process_environment);

    std::expected<CliOutput, CliError> run(const std::vector<std::string>& arguments,
                                           const std::string& input,
                                           std::chrono::nanoseconds timeout) override;

private:
    ChildProxyEnv proxy_env_;
    EnvLookup lookup_;
};

}  // namespace quorvale::pipeline
