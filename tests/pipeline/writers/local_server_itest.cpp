/*
 * Runs ProcessServerSpawner with a scripted fake in place of the real server and checks the handle
 * it returns: the announced port, whether the process still runs, and that the process ends with
 * its handle or its program. SetUp copies the fake into a fresh folder, and a test that wants a
 * certain behaviour writes the script beside it before spawning. The server starts on its own
 * time, so the helpers poll instead of expecting an answer at once. The fake writes its process id
 * to a file next to itself, which lets a test follow the process after the handle or its parent is
 * gone.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "pipeline/writers/local_server.hpp"
#include "platform/child_process.hpp"
#include "platform/left_processes.hpp"
#include "support/process_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::pipeline {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

// A file that cannot be opened reads as empty, the same as one with nothing in it, so a caller can
// poll a path that does not exist yet or a process that has already ended.
std::string text_or_none(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FakeServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(QUORVALE_PEER_FAKE_LLAMA_SERVER, executable());
        write_file(folder_ / "key", "0123");
    }

    std::filesystem::path executable() const { return folder_ / "llama-server"; }
    // The script's name is the executable's full path with ".script" added, and it has to be there
    // before the server starts.
    void script(const std::string& text) const { write_file(executable().string() + ".script", text); }
    // std::stoi throws on empty text, so call this only when the server has had time to write its
    // id.
    int server_pid() const { return std::stoi(read_file(executable().string() + ".pid")); }

    std::unique_ptr<ServerHandle> spawn() {
        // Port 0 lets the system pick a free port, so the number can be learned only from what the
        // server announces.
        auto handle = spawner_.spawn(executable(), {"--host", "127.0.0.1", "--port", "0", "--api-key-file",
                                                    (folder_ / "key").string()});
        // A fatal gtest assertion needs a void function; throwing also fails the test and keeps
        // the diagnostic text.
        if (!handle.has_value()) {
            throw std::runtime_error(handle.error().diagnostic());
        }
        return std::move(*handle);
    }

    // Gives up after 1000 tries with 10 ms between them, so after about 10 s, and then returns
    // nullopt.
    static std::optional<std::uint16_t> wait_for_port(ServerHandle& handle) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (const auto port = handle.port()) {
                return port;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Same limit as wait_for_port: false means the process was still running after about 10 s.
    static bool wait_until_stopped(ServerHandle& handle) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (!handle.is_running()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The server's id once it has written it and answers, as started by another process.
    std::optional<int> wait_for_server_of(pid_t owner) const {
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
        while (std::chrono::steady_clock::now() < deadline) {
            // Empty while the server is still writing it.
            const std::string written = text_or_none(executable().string() + ".pid");
            if (!written.empty()) {
                const int pid = std::stoi(written);
                const std::string stat = text_or_none("/proc/" + std::to_string(pid) + "/stat");
                // The line reads "pid (name) state parent ...". The last bracket is searched
                // because the name may hold brackets itself. In "42 (llama-server) S 17 1", four
                // characters past that bracket is the "1" of 17, and std::stoi stops at the next
                // space.
                const auto after_name = stat.rfind(')');
                // Comparing the parent rejects an id that an earlier server left in the same file.
                if (after_name != std::string::npos && std::stoi(stat.substr(after_name + 4)) == owner) {
                    return pid;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    static int health_status(std::uint16_t port) {
        httplib::Client client("127.0.0.1", port);
        // The result is false when no HTTP answer came at all, which -1 keeps apart from any real
        // status.
        const auto answer = client.Get("/health");
        return answer ? answer->status : -1;
    }

    testing::TempDir folder_;
    ProcessServerSpawner spawner_;
};

TEST_F(FakeServer, LearnsThePortTheServerAnnouncesAndKeepsTheFirstOne) {
    script("decoy=yes\n");
    auto handle = spawn();
    const auto port = wait_for_port(*handle);
    ASSERT_TRUE(port.has_value());
    EXPECT_TRUE(handle->is_running());
    EXPECT_EQ(health_status(*port), 200);
    // Leaves time for later log lines to be read; the port must still be the one reported first.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(handle->port(), port);
}

TEST_F(FakeServer, KeepsReadingTheLogSoTheServerNeverBlocks) {
    // About 4 MiB of log after the announcement, with bytes that are not UTF-8: the server only gets to
    // answering once all of it has been read.
    script("noise=20000\n");
    auto handle = spawn();
    const auto port = wait_for_port(*handle);
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(health_status(*port), 200);
}

TEST_F(FakeServer, DroppingTheHandleStopsTheServer) {
    script("announce=no\n");
    auto handle = spawn();
    // With no announcement there is nothing to poll for, so a fixed pause lets the server start
    // and write its id.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(handle->is_running());
    EXPECT_EQ(handle->port(), std::nullopt);
    // The id is read before the reset, since the process has to be checked once its handle no
    // longer exists.
    const int pid = server_pid();
    handle.reset();
    EXPECT_TRUE(testing::process_ends(pid));
}

// The program is killed while its server runs: the server goes with it rather than living on adopted.
TEST_F(FakeServer, AServerEndsWhenItsProgramIsKilled) {
    script("announce=no\n");
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The forked child plays the program. It must not return into gtest, or the remaining tests
    // would run twice, so it pauses while it holds the handle and leaves through _exit when the
    // spawn fails. _exit also skips the destructors and exit handlers copied from the parent.
    if (program == 0) {
        ProcessServerSpawner own;
        auto handle = own.spawn(executable(), {});
        while (handle.has_value()) {
            ::pause();
        }
        ::_exit(1);
    }
    const std::optional<int> server = wait_for_server_of(program);
    ::kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    // Checked only after the child is killed and reaped, so a failure here leaves no paused
    // program behind.
    ASSERT_TRUE(server.has_value());
    const auto killed = std::chrono::steady_clock::now();
    const bool ended = testing::process_ends(*server);
    const double life_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_TRUE(ended);
    std::printf("the server lived %.0f ms after its program was killed%s\n", life_ms,
                ended ? "" : ", and still ran");
    // A server that survived is ended by hand so that it does not outlive the test.
    if (!ended) {
        ::kill(*server, SIGKILL);
    }
}

// A server that a killed run left behind (as one started without the parent's death signal) is ended
// when the next one starts; one that belongs to a live program is not.
TEST_F(FakeServer, AServerLeftByAKilledRunIsEndedBeforeTheNextStarts) {
    script("announce=no\n");
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // Only the program is set, and the server is started through ChildProcess directly instead
        // of the spawner, so it outlives its parent.
        platform::ChildOptions options;
        options.program = executable();
        auto child = platform::ChildProcess::spawn(options);
        while (child.has_value()) {
            ::pause();
        }
        ::_exit(1);
    }
    const std::optional<int> left = wait_for_server_of(program);
    ::kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(left.has_value());
    // A wait of zero asks about this very moment: the server must still be running, or the next
    // step would prove nothing.
    EXPECT_FALSE(testing::process_ends(*left, std::chrono::milliseconds(0)));

    // Nothing else in the test ends the old server, so its end must come from this start.
    auto handle = spawn();
    EXPECT_TRUE(testing::process_ends(*left));
    // The id file may still name the old server for a moment; asking for a child of this process
    // waits until the new one has written its own id.
    const std::optional<int> ours = wait_for_server_of(::getpid());
    ASSERT_TRUE(ours.has_value());
    // Another start leaves the running one of this program alone.
    EXPECT_EQ(platform::end_left_processes(executable()), 0u);
    EXPECT_TRUE(handle->is_running());
}

TEST_F(FakeServer, AServerThatExitsIsNoLongerRunning) {
    script("exit=2\n");
    auto handle = spawn();
    EXPECT_TRUE(wait_until_stopped(*handle));
    EXPECT_EQ(handle->port(), std::nullopt);
}

TEST_F(FakeServer, AServerThatCannotStartIsAWriterFailure) {
    std::filesystem::create_directory(folder_ / "folder");
    struct Case {
        std::filesystem::path executable;
        const char* text;
    };
    // The text carries the system's reason: a missing path is not found, while a folder exists but
    // cannot be executed.
    const Case cases[] = {
        {folder_ / "missing", "could not start the engine (entity not found)"},
        {folder_ / "folder", "could not start the engine (permission denied)"},
    };
    for (const Case& test : cases) {
        const auto handle = spawner_.spawn(test.executable, {});
        ASSERT_FALSE(handle.has_value());
        EXPECT_EQ(handle.error(), base::AppError(base::AppError::Kind::WriterFailed, test.text));
        // The message for the user is the same text behind a fixed opening sentence.
        EXPECT_EQ(handle.error().message(), std::string("Writing on this computer failed: ") + test.text);
    }
}

}  // namespace
}  // namespace quorvale::pipeline
