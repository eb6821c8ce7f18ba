#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "pipeline/writers/claude_cli_runner.hpp"
#include "pipeline/writers/claude_code_writer.hpp"
#include "pipeline/writers/writer_factory.hpp"
#include "support/peer_records.hpp"
#include "support/process_probe.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::split_at_nul;
using testing::write_file;

// A folder with the fake client installed as bin/claude, and a lookup that sees only the given variables.
class FakeClient : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(bin());
        install(bin());
        variables_["PATH"] = bin().string();
    }

    std::filesystem::path bin() const { return folder_ / "bin"; }
    std::filesystem::path client() const { return bin() / "claude"; }

    static void install(const std::filesystem::path& directory) {
        std::filesystem::copy_file(QUORVALE_PEER_FAKE_CLAUDE, directory / "claude",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    void script(const std::string& suffix, const std::string& bytes) const {
        write_file(client().string() + suffix, bytes);
    }
    std::string record(const std::string& suffix) const { return read_file(client().string() + suffix); }

    EnvLookup lookup() const {
        return [variables = variables_](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
    }

    ClaudeCliRunner runner(ChildProxyEnv proxy_env = {}) const {
        return ClaudeCliRunner(std::move(proxy_env), lookup());
    }

    testing::TempDir folder_;
    std::map<std::string, std::string> variables_;
};

TEST_F(FakeClient, PathComesBeforeTheHomeFolders) {
    const std::filesystem::path home = folder_ / "home";
    std::filesystem::create_directories(home / ".local" / "bin");
    install(home / ".local" / "bin");
    variables_["HOME"] = home.string();
    EXPECT_EQ(find_claude_client(lookup()), client());

    variables_["PATH"] = (folder_ / "empty").string();
    EXPECT_EQ(find_claude_client(lookup()), home / ".local" / "bin" / "claude");
}

TEST_F(FakeClient, FolderOrderAndWhatCountsAsAClient) {
    variables_["HOME"] = "/home/someone";
    variables_["PATH"] = "/first::/second";
    const std::vector<std::filesystem::path> expected{"/first", "/second", "/home/someone/.local/bin",
                                                      "/home/someone/.claude/local",
                                                      "/home/someone/.npm-global/bin"};
    EXPECT_EQ(claude_client_folders(lookup()), expected);

    // A folder named claude, and a file that cannot be run, are passed over.
    std::filesystem::create_directories(folder_ / "a" / "claude");
    std::filesystem::create_directories(folder_ / "b");
    write_file(folder_ / "b" / "claude", "not a program");
    ::chmod((folder_ / "b" / "claude").c_str(), 0644);
    variables_["PATH"] = (folder_ / "a").string() + ":" + (folder_ / "b").string() + ":" + bin().string();
    EXPECT_EQ(find_claude_client(lookup()), client());

    variables_.clear();
    EXPECT_TRUE(claude_client_folders(lookup()).empty());
    EXPECT_EQ(find_claude_client(lookup()), std::nullopt);
    EXPECT_EQ(runner().run({}, "", 5s).error(), (CliError{CliError::Kind::NotFound, {}}));
}

TEST_F(FakeClient, TheClientGetsItsArgumentsInputFolderAndEnvironment) {
    ::setenv("CLAUDECODE", "1", 1);
    ::setenv("CLAUDE_CODE_ENTRYPOINT", "cli", 1);
    ::setenv("ALL_PROXY", "socks5://old:1080", 1);
    script(".stdout", R"({"result":"ok"})");
    script(".stderr", "note");
    const auto output = runner([] {
                            return std::vector<platform::EnvChange>{{"HTTPS_PROXY", "http://proxy:3128"},
                                                                    {"ALL_PROXY", std::nullopt}};
                        }).run({"-p", "", "two words"}, "the input\n", 10s);
    ::unsetenv("CLAUDECODE");
    ::unsetenv("CLAUDE_CODE_ENTRYPOINT");
    ::unsetenv("ALL_PROXY");

    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->output, R"({"result":"ok"})");
    EXPECT_EQ(output->error, "note");
    EXPECT_EQ(output->exit_code, 0);
    EXPECT_TRUE(output->success);
    EXPECT_EQ(split_at_nul(record(".argv")),
              (std::vector<std::string>{client().string(), "-p", "", "two words"}));
    EXPECT_EQ(record(".stdin"), "the input\n");
    EXPECT_EQ(record(".cwd"), std::filesystem::canonical(std::filesystem::temp_directory_path()).string());
    const std::vector<std::string> environment = split_at_nul(record(".env"));
    const auto has = [&](std::string_view prefix) {
        return std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& entry) { return entry.starts_with(prefix); });
    };
    EXPECT_TRUE(has("HTTPS_PROXY=http://proxy:3128"));
    EXPECT_FALSE(has("ALL_PROXY="));
    EXPECT_FALSE(has("CLAUDECODE="));
    EXPECT_FALSE(has("CLAUDE_CODE_ENTRYPOINT="));
    EXPECT_TRUE(has("PATH="));
}

TEST_F(FakeClient, ExitCodesAndSignalsAreReported) {
    script(".exit", "7");
    script(".stderr", "failed");
    const auto failed = runner().run({}, "", 10s);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->exit_code, 7);
    EXPECT_FALSE(failed->success);
    EXPECT_EQ(failed->error, "failed");

    script(".mode", "crash");
    const auto crashed = runner().run({}, "", 10s);
    ASSERT_TRUE(crashed.has_value());
    EXPECT_EQ(crashed->exit_code, std::nullopt);
    EXPECT_EQ(crashed->signal, 9);
    EXPECT_FALSE(crashed->success);
}

TEST_F(FakeClient, BigStreamsBothWaysAreDrained) {
    script(".mode", "flood");
    const std::string input(8 << 20, 'i');
    const auto output = runner().run({}, input, 60s);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->output.size(), 4u << 20);
    EXPECT_EQ(output->error.size(), 4u << 20);
    EXPECT_EQ(record(".stdin").size(), input.size());
}

TEST_F(FakeClient, AClientThatNeverReadsItsInputDoesNotBlockTheRun) {
    script(".mode", "ignore-input");
    script(".stdout", "done");
    const auto output = runner().run({}, std::string(8 << 20, 'i'), 20s);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->output, "done");
}

TEST_F(FakeClient, AClientThatNeverEndsIsStoppedAtTheTimeLimit) {
    script(".mode", "hang");
    const auto started = std::chrono::steady_clock::now();
    const auto output = runner().run({}, "input", 400ms);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(output.error(), (CliError{CliError::Kind::Timeout, {}}));
    EXPECT_GE(elapsed, 400ms);
    EXPECT_TRUE(testing::process_ends(std::stoi(record(".pid"))));
}

// A process the client left behind holds the pipes open: after a short grace the run answers with what the
// client wrote, long before the time limit.
TEST_F(FakeClient, StreamsHeldOpenAfterTheExitGiveWhatWasRead) {
    script(".mode", "orphan");
    script(".stdout", R"({"result":"ok"})");
    script(".stderr", "warning");
    const auto output = runner().run({}, "input", 600s);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->output, R"({"result":"ok"})");
    EXPECT_EQ(output->error, "warning");
    EXPECT_TRUE(output->success);
    // What the client left in its process group goes with it.
    EXPECT_TRUE(testing::process_ends(std::stoi(record(".orphan-pid"))));
}

TEST_F(FakeClient, TheWriterRunsTheRealClient) {
    script(".stdout", R"({"type":"result","subtype":"success","is_error":false,"result":"# Notes\n"})");
    ClaudeCodeWriter writer(std::make_shared<ClaudeCliRunner>(runner()), 30s);
    EXPECT_EQ(writer.transform("Summarise.", "words"), "# Notes\n");
    EXPECT_EQ(record(".stdin"), "Summarise.\n\n<transcript>\nwords\n</transcript>");
    EXPECT_EQ(split_at_nul(record(".argv")).size(), 12u);

    script(".mode", "hang");
    ClaudeCodeWriter slow(std::make_shared<ClaudeCliRunner>(runner()), 1s);
    EXPECT_EQ(slow.transform("Summarise.", "words").error(),
              base::AppError(base::AppError::Kind::Network, "Claude Code: no response within 1 s"));
}

TEST_F(FakeClient, AClientThatCannotStartIsASpawnFailure) {
    // Found and runnable, but not a program the system can start.
    write_file(client(),
               "\x7f"
               "ELF not really");
    ::chmod(client().c_str(), 0755);
    const auto output = runner().run({}, "", 5s);
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind, CliError::Kind::Spawn);
    EXPECT_FALSE(output.error().description.empty());
}

TEST_F(FakeClient, TheProgramsRunnerPassesTheProxyChoiceForAnthropic) {
    auto proxy_settings = std::make_shared<net::ProxySettings>([] { return net::SystemProxy{}; });
    net::ManualProxy manual;
    manual.mode = net::ProxyMode::manual;
    manual.url = "http://proxy.example:3128";
    manual.bypass = "*.corp.example, intranet";
    proxy_settings->apply(manual);

    const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", bin().c_str(), 1);
    ::setenv("all_proxy", "socks5://old:1080", 1);
    const auto output = make_claude_cli_runner(proxy_settings)->run({}, "", 10s);
    ::setenv("PATH", saved_path.c_str(), 1);
    ::unsetenv("all_proxy");

    ASSERT_TRUE(output.has_value());
    const std::vector<std::string> environment = split_at_nul(record(".env"));
    const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
        for (const std::string& entry : environment) {
            if (entry.starts_with(std::string(name) + "=")) {
                return entry.substr(name.size() + 1);
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(value_of("HTTPS_PROXY").has_value());
    EXPECT_NE(value_of("HTTPS_PROXY")->find("proxy.example:3128"), std::string::npos);
    EXPECT_EQ(value_of("http_proxy"), value_of("HTTPS_PROXY"));
    EXPECT_EQ(value_of("all_proxy"), std::nullopt);
    EXPECT_EQ(value_of("NO_PROXY"), "localhost,127.0.0.1,::1,*.corp.example,intranet");
}

}  // namespace
}  // namespace quorvale::pipeline
