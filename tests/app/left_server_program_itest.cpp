// The real program started after a run of it was killed while its local writer's server ran, a server left
// without the parent's death signal (as by a build before it had one): the start ends that server and leaves
// a server another program runs alone. The program is a copy of the built one, with the stand-in server as
// its "llama-server" beside it, where it looks for its own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_process.hpp"
#include "support/child_process.hpp"
#include "support/desktop_session.hpp"
#include "support/process_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent of a process; none once it is gone.
std::optional<pid_t> parent_of(pid_t pid) {
    const std::string stat = text_of("/proc/" + std::to_string(pid) + "/stat");
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos || after_name + 4 >= stat.size()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stoi(stat.substr(after_name + 4)));
}

// A run of a program that started the server and was killed: the server's pid, once it is adopted.
std::optional<pid_t> server_left_by_killed_run(const fs::path& server) {
    fs::remove(server.string() + ".pid");
    const pid_t run = ::fork();
    if (run < 0) {
        return std::nullopt;
    }
    if (run == 0) {
        platform::ChildOptions options;
        options.program = server;
        auto child = platform::ChildProcess::spawn(options);
        while (child.has_value()) {
            ::pause();
        }
        ::_exit(1);
    }
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
    std::optional<pid_t> pid;
    while (!pid && std::chrono::steady_clock::now() < deadline) {
        // Empty while the server is still writing it.
        const std::string written = text_of(server.string() + ".pid");
        if (!written.empty() && parent_of(std::stoi(written)) == run) {
            pid = std::stoi(written);
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    ::kill(run, SIGKILL);
    int status = 0;
    ::waitpid(run, &status, 0);
    return pid;
}

TEST(LeftServerProgram, TheProgramEndsTheServerAKilledRunLeftAndNoneOfAnotherProgram) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    const fs::path bin = session.home() / "bin";
    fs::create_directories(bin);
    fs::copy_file(QUORVALE_PROGRAM, bin / "quorvale");
    fs::copy_file(QUORVALE_PEER_FAKE_LLAMA_SERVER, bin / "llama-server");
    testing::write_file(bin / "llama-server.script", "announce=no\n");

    const std::optional<pid_t> left = server_left_by_killed_run(bin / "llama-server");
    ASSERT_TRUE(left.has_value()) << "the killed run's server did not start";
    EXPECT_FALSE(testing::process_ends(*left, 0ms)) << "the server went with its run";
    // A server that a live program runs, as another build or a test may.
    auto other = testing::ChildProcess::start({(bin / "llama-server").string()});
    ASSERT_TRUE(other.has_value()) << other.error();

    auto program =
        testing::ChildProcess::start({(bin / "quorvale").string()}, session.home() / "program.log");
    ASSERT_TRUE(program.has_value()) << program.error();
    EXPECT_TRUE(testing::process_ends(*left)) << "the left server still runs; the program wrote:\n"
                                              << text_of(session.home() / "program.log");
    EXPECT_TRUE(program->running()) << text_of(session.home() / "program.log");
    EXPECT_TRUE(other->running()) << "the program ended another program's server";
    if (!testing::process_ends(*left, 0ms)) {
        ::kill(*left, SIGKILL);
    }
}

}  // namespace
}  // namespace quorvale::app
