/*
 * Produces document text by running a command-line client once through a CliRunner, which gets a
 * fixed argument list and the escaped prompt as input. Failures to start or finish the run become
 * errors in transform. A finished run goes to read_client_answer, which consults the JSON on
 * standard output before the exit status, since the JSON tells more. Text the client printed is
 * tidied before it enters an error message.
 */
#include "pipeline/writers/claude_code_writer.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/redaction.hpp"
#include "json/lookup.hpp"
#include "json/parse.hpp"
#include "pipeline/writers/writer_prompt.hpp"
#include "pipeline/writers/writer_text.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using base::AppError;
using json::is_string;
using json::member;
using Kind = base::AppError::Kind;

// Counted in code points, not bytes, so the cut never splits a UTF-8 character.
constexpr std::size_t tidy_length = 160;

// Describes a failed run by its exit status and standard error. The exit code is used first, then
// the signal: code 1 with blank standard error gives "Claude Code exited with 1: no output",
// signal 9 gives "exited with signal 9".
std::unexpected<AppError> exit_failure(const CliOutput& output) {
    const std::string code = output.exit_code ? fmt::format("{}", *output.exit_code)
                             : output.signal  ? fmt::format("signal {}", *output.signal)
                                              : std::string("an unknown status");
    const std::string decoded = text::utf8_lossy(output.error);
    const std::string_view trimmed = text::trim(decoded);
    const std::string detail = trimmed.empty() ? std::string("no output") : tidy_client_text(trimmed);
    return transform_failed(fmt::format("Claude Code exited with {}: {}", code, detail));
}

base::Result<std::string> read_client_answer(const CliOutput& output) {
    const nlohmann::json answer = json::parse(output.output);
    if (answer.is_discarded()) {
        // Unreadable output from a successful run is the fault to report; after a failed run the
        // exit status and standard error explain more.
        if (output.success) {
            return transform_failed("Claude Code failed: malformed_response");
        }
        return exit_failure(output);
    }

    // Looked at before the error flags and the exit status, so a refusal or a cut-off keeps its
    // own error kind even when the client also reports failure.
    const nlohmann::json* stop_reason = member(answer, "stop_reason");
    if (is_string(stop_reason)) {
        if (*stop_reason == "refusal") {
            return base::fail(Kind::TransformRefused);
        }
        if (*stop_reason == "max_tokens") {
            return base::fail(Kind::TransformTruncated);
        }
    }

    const nlohmann::json* is_error = member(answer, "is_error");
    const nlohmann::json* subtype = member(answer, "subtype");
    const nlohmann::json* result = member(answer, "result");
    // Only a JSON true counts as an error flag, and a missing subtype is not a failure. The detail
    // comes from the result, else the subtype, else "unknown".
    if ((is_error != nullptr && *is_error == true) || (is_string(subtype) && *subtype != "success")) {
        const std::string detail = is_string(result)    ? result->get<std::string>()
                                   : is_string(subtype) ? subtype->get<std::string>()
                                                        : std::string("unknown");
        return transform_failed(fmt::format("Claude Code failed: {}", tidy_client_text(detail)));
    }
    // Reached when the JSON itself reports no error, so the exit status is the remaining sign of
    // failure.
    if (!output.success) {
        return exit_failure(output);
    }
    if (!is_string(result)) {
        return transform_failed("Claude Code failed: malformed_response");
    }
    std::string text = result->get<std::string>();
    // Trimming serves the test alone; the text is returned with its white space.
    if (text::trim(text).empty()) {
        return transform_failed("Claude Code failed: empty");
    }
    return text;
}

}  // namespace

// The transcript is not among these; it travels as the run's input, so the list is the same for
// every call.
std::vector<std::string> claude_code_arguments() {
    return {"-p",
            "--output-format",
            "json",
            "--system-prompt",
            std::string(writer_system_prompt),
            "--tools",
            "",
            "--no-session-persistence",
            "--setting-sources",
            "",
            "--strict-mcp-config"};
}

// Key tokens are hidden before the cut, because a token cut short at the limit might no longer be
// recognised as one.
std::string tidy_client_text(std::string_view text) {
    return std::string(
        text::first_code_points(base::redact_key_tokens(collapse_white_space(text)), tidy_length));
}

ClaudeCodeWriter::ClaudeCodeWriter(std::shared_ptr<CliRunner> runner, std::chrono::nanoseconds timeout)
    : runner_(std::move(runner)), timeout_(timeout) {}

base::Result<std::string> ClaudeCodeWriter::transform(const std::string& instructions,
                                                     const std::string& transcript) {
    const std::string input = escape_transcript(instructions, transcript);
    auto output = runner_->run(claude_code_arguments(), input, timeout_);
    if (!output.has_value()) {
        // Every error kind returns from here, which is what makes reading the output below valid.
        // A new kind needs its own returning case.
        switch (output.error().kind) {
            case CliError::Kind::NotFound:
                return transform_failed(
                    "Claude Code CLI not found; install it and run `claude` once to log in");
            case CliError::Kind::Spawn:
                return transform_failed(
                    fmt::format("Claude Code: could not start the CLI ({})", output.error().description));
            case CliError::Kind::Timeout:
                // A timeout counts as a network failure, not a failed transform. The duration is
                // cut to whole seconds: 1500 ms reads as "1 s".
                return base::fail(
                    Kind::Network,
                    fmt::format("Claude Code: no response within {} s",
                                std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()));
        }
    }
    return read_client_answer(*output);
}

}  // namespace quorvale::pipeline
