#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "pipeline/writers/local_server.hpp"
#include "support/process_probe.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

class FakeServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(QUORVALE_PEER_FAKE_LLAMA_SERVER, executable());
        write_file(folder_ / "key", "0123");
    }

    std::filesystem::path executable() const { return folder_ / "llama-server"; }
    void script(const std::string& text) const { write_file(executable().string() + ".script", text); }
    int server_pid() const { return std::stoi(read_file(executable().string() + ".pid")); }

    std::unique_ptr<ServerHandle> spawn() {
        auto handle = spawner_.spawn(executable(), {"--host", "127.0.0.1", "--port", "0", "--api-key-file",
                                                    (folder_ / "key").string()});
        if (!handle.has_value()) {
            throw std::runtime_error(handle.error().diagnostic());
        }
        return std::move(*handle);
    }

    static std::optional<std::uint16_t> wait_for_port(ServerHandle& handle) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (const auto port = handle.port()) {
                return port;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    static bool wait_until_stopped(ServerHandle& handle) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (!handle.is_running()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static int health_status(std::uint16_t port) {
        httplib::Client client("127.0.0.1", port);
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
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(handle->is_running());
    EXPECT_EQ(handle->port(), std::nullopt);
    const int pid = server_pid();
    handle.reset();
    EXPECT_TRUE(testing::process_ends(pid));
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
    const Case cases[] = {
        {folder_ / "missing", "could not start the engine (entity not found)"},
        {folder_ / "folder", "could not start the engine (permission denied)"},
    };
    for (const Case& test : cases) {
        const auto handle = spawner_.spawn(test.executable, {});
        ASSERT_FALSE(handle.has_value());
        EXPECT_EQ(handle.error(), base::AppError(base::AppError::Kind::WriterFailed, test.text));
        EXPECT_EQ(handle.error().message(), std::string("Writing on this computer failed: ") + test.text);
    }
}

}  // namespace
}  // namespace quorvale::pipeline
