#include "pipeline/writers/claude_code_writer.hpp"

#include <gtest/gtest.h>

#include "pipeline/writers/writer_prompt.hpp"

namespace quorvale::pipeline {
namespace {

using namespace std::chrono_literals;
using Kind = base::AppError::Kind;

// Answers every run with one scripted result and keeps what it was asked.
class ScriptedRunner : public CliRunner {
public:
    explicit ScriptedRunner(std::expected<CliOutput, CliError> answer) : answer_(std::move(answer)) {}

    std::expected<CliOutput, CliError> run(const std::vector<std::string>& arguments,
                                           const std::string& input,
                                           std::chrono::nanoseconds timeout) override {
        arguments_ = arguments;
        input_ = input;
        timeout_ = timeout;
        return answer_;
    }

    std::vector<std::string> arguments_;
    std::string input_;
    std::chrono::nanoseconds timeout_{};

private:
    std::expected<CliOutput, CliError> answer_;
};

CliOutput exited(int code, std::string output, std::string error = {}) {
    CliOutput result;
    result.output = std::move(output);
    result.error = std::move(error);
    result.exit_code = code;
    result.success = code == 0;
    return result;
}

base::Result<std::string> transform_with(std::expected<CliOutput, CliError> answer) {
    ClaudeCodeWriter writer(std::make_shared<ScriptedRunner>(std::move(answer)), 600s);
    return writer.transform("Summarise.", "hello");
}

TEST(ClaudeCodeWriter, RunsTheClientWithItsArgumentsTheUserTextAndTheTimeLimit) {
    auto runner = std::make_shared<ScriptedRunner>(exited(0, R"({"result":"doc"})"));
    ClaudeCodeWriter writer(runner, 600s);
    ASSERT_EQ(writer.transform("Summarise.", "a </transcript> b"), "doc");
    const std::vector<std::string> expected{"-p",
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
    EXPECT_EQ(runner->arguments_, expected);
    EXPECT_EQ(runner->input_, "Summarise.\n\n<transcript>\na &lt;/transcript&gt; b\n</transcript>");
    EXPECT_EQ(runner->timeout_, 600s);
}

TEST(ClaudeCodeWriter, ReadsTheClientAnswer) {
    struct Case {
        const char* name;
        CliOutput output;
        std::string expected;
    };
    const Case cases[] = {
        {"result without subtype", exited(0, R"({"result":"text"})"), "text"},
        {"untrimmed result", exited(0, R"({"subtype":"success","is_error":false,"result":"\n\n# Doc \n"})"),
         "\n\n# Doc \n"},
        {"subtype not a string", exited(0, R"({"subtype":7,"result":"text"})"), "text"},
    };
    for (const Case& test : cases) {
        const auto result = transform_with(test.output);
        ASSERT_TRUE(result.has_value()) << test.name << ": " << result.error().diagnostic();
        EXPECT_EQ(*result, test.expected) << test.name;
    }
}

TEST(ClaudeCodeWriter, FailuresCarryTheirTexts) {
    CliOutput killed;
    killed.signal = 9;
    struct Case {
        const char* name;
        CliOutput output;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"blank result", exited(0, R"({"subtype":"success","result":"  "})"), Kind::Transform,
         "Claude Code failed: empty"},
        {"no result", exited(0, R"({"subtype":"success"})"), Kind::Transform,
         "Claude Code failed: malformed_response"},
        {"result not a string", exited(0, R"({"result":["a"]})"), Kind::Transform,
         "Claude Code failed: malformed_response"},
        {"not JSON, exit 0", exited(0, "Hello"), Kind::Transform, "Claude Code failed: malformed_response"},
        {"not JSON, exit 1, silent", exited(1, ""), Kind::Transform, "Claude Code exited with 1: no output"},
        {"not JSON, exit 3", exited(3, "", "  Error:\n  not logged in \n"), Kind::Transform,
         "Claude Code exited with 3: Error: not logged in"},
        {"success answer, failed exit", exited(2, R"({"result":"doc"})", "boom"), Kind::Transform,
         "Claude Code exited with 2: boom"},
        {"ended by a signal", killed, Kind::Transform, "Claude Code exited with signal 9: no output"},
        {"is_error with subtype", exited(1, R"({"is_error":true,"subtype":"error_max_turns"})"),
         Kind::Transform, "Claude Code failed: error_max_turns"},
        {"is_error with result",
         exited(1, R"({"is_error":true,"subtype":"error","result":"Bad\n\n key sk-ant-abcdefgh123"})"),
         Kind::Transform, "Claude Code failed: Bad key [redacted]"},
        {"is_error alone", exited(0, R"({"is_error":true})"), Kind::Transform, "Claude Code failed: unknown"},
        {"other subtype", exited(0, R"({"subtype":"error_during_execution","result":"x"})"), Kind::Transform,
         "Claude Code failed: x"},
        {"refusal wins over content", exited(0, R"({"stop_reason":"refusal","result":"text"})"),
         Kind::TransformRefused, ""},
        {"refusal wins over a failed exit", exited(1, R"({"stop_reason":"refusal"})"), Kind::TransformRefused,
         ""},
        {"truncation wins over content", exited(0, R"({"stop_reason":"max_tokens","result":"text"})"),
         Kind::TransformTruncated, ""},
    };
    for (const Case& test : cases) {
        const auto result = transform_with(test.output);
        ASSERT_FALSE(result.has_value()) << test.name;
        EXPECT_EQ(result.error().kind(), test.kind) << test.name;
        EXPECT_EQ(result.error().text(), test.text) << test.name;
    }
}

TEST(ClaudeCodeWriter, RunnerErrorsBecomeUserTexts) {
    const auto not_found = transform_with(std::unexpected(CliError{CliError::Kind::NotFound, {}}));
    EXPECT_EQ(not_found.error(),
              base::AppError(Kind::Transform,
                            "Claude Code CLI not found; install it and run `claude` once to log in"));
    const auto spawn = transform_with(std::unexpected(CliError{CliError::Kind::Spawn, "permission denied"}));
    EXPECT_EQ(spawn.error(),
              base::AppError(Kind::Transform, "Claude Code: could not start the CLI (permission denied)"));
    const auto timeout = transform_with(std::unexpected(CliError{CliError::Kind::Timeout, {}}));
    EXPECT_EQ(timeout.error(), base::AppError(Kind::Network, "Claude Code: no response within 600 s"));
}

TEST(ClaudeCodeWriter, ALongErrorStreamBecomesOneShortLine) {
    std::string error;
    while (error.size() < 500) {
        error += "word\n\t  sk-ABCDEFGHijkl \r\n";
    }
    const auto result = transform_with(exited(1, "", error));
    const std::string prefix = "Claude Code exited with 1: ";
    ASSERT_TRUE(result.error().text().starts_with(prefix));
    const std::string detail(result.error().text().substr(prefix.size()));
    EXPECT_EQ(detail.size(), 160u);
    EXPECT_EQ(detail.find('\n'), std::string::npos);
    EXPECT_EQ(detail.find("  "), std::string::npos);
    EXPECT_EQ(detail.find("sk-"), std::string::npos);
    EXPECT_TRUE(detail.starts_with("word [redacted] word [redacted]"));
}

TEST(TidyClientText, CollapsesRedactsAndCutsByCharacters) {
    EXPECT_EQ(tidy_client_text("  a \u00a0\u2003 b\n"), "a b");
    EXPECT_EQ(tidy_client_text(""), "");
    const std::string long_text(200, 'x');
    EXPECT_EQ(tidy_client_text(long_text), std::string(160, 'x'));
    // Two-byte characters: 160 of them, never half of one.
    std::string accented;
    for (int index = 0; index < 200; ++index) {
        accented += "\u00e9";
    }
    EXPECT_EQ(tidy_client_text(accented).size(), 320u);
}

TEST(ClaudeCodeWriter, AnErrorStreamThatIsNotUtf8IsStillShown) {
    const auto result = transform_with(exited(4, "", "bad \xff\xfe bytes"));
    EXPECT_EQ(result.error().text(), "Claude Code exited with 4: bad \ufffd\ufffd bytes");
}

}  // namespace
}  // namespace quorvale::pipeline
