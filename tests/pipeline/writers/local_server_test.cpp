/*
 * Checks how the port is read out of a server log line and how the server is looked up in the
 * program's folder, where both lookups answer nullopt when they find nothing usable.
 */
#include "pipeline/writers/local_server.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

TEST(ParseListeningPort, ReadsTheDigitsRightAfterTheAnnouncement) {
    struct Case {
        const char* line;
        std::optional<std::uint16_t> port;
    };
    // Ports 1 to 65535 count, and leading zeros are allowed, so 0012 is 12 while 00 is still zero
    // and refused. Too large a number must be rejected, not wrapped: in 16 bits 70000 would turn
    // into 4464, and the twenty nines do not fit even in 64 bits. Case and address must match
    // exactly.
    const Case cases[] = {
        {"main: server is listening on http://127.0.0.1:53517 - starting the main loop", 53517},
        {"listening on http://127.0.0.1:1", 1},
        {"listening on http://127.0.0.1:65535", 65535},
        {"listening on http://127.0.0.1:8080/health", 8080},
        {"listening on http://127.0.0.1:", std::nullopt},
        {"listening on http://127.0.0.1:0", std::nullopt},
        {"listening on http://127.0.0.1:00", std::nullopt},
        {"listening on http://127.0.0.1:65536", std::nullopt},
        {"listening on http://127.0.0.1:70000", std::nullopt},
        {"listening on http://127.0.0.1:99999999999999999999", std::nullopt},
        {"listening on http://127.0.0.1: 8080", std::nullopt},
        {"listening on http://0.0.0.0:8080", std::nullopt},
        {"listening on http://localhost:8080", std::nullopt},
        {"LISTENING ON HTTP://127.0.0.1:8080", std::nullopt},
        {"", std::nullopt},
        // The first announcement decides, even when a later one would parse.
        {"listening on http://127.0.0.1:x listening on http://127.0.0.1:9", std::nullopt},
        {"listening on http://127.0.0.1:0012", 12},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parse_listening_port(test.line), test.port) << test.line;
    }
}

TEST(LocalServerBeside, FindsOnlyARegularFileNamedLlamaServer) {
    testing::TempDir folder;
    const std::filesystem::path program = folder / "quorvale";
    EXPECT_EQ(local_server_beside(program), std::nullopt);

    // A folder with the right name must not be taken for the server.
    std::filesystem::create_directory(folder / "llama-server");
    EXPECT_EQ(local_server_beside(program), std::nullopt);

    std::filesystem::remove(folder / "llama-server");
    // An empty file is enough, so the lookup does not judge the content.
    testing::write_file(folder / "llama-server", "");
    EXPECT_EQ(local_server_beside(program), folder / "llama-server");

    // A bare name has an empty parent path and so gives no folder to look in.
    EXPECT_EQ(local_server_beside("quorvale"), std::nullopt);
}

}  // namespace
}  // namespace quorvale::pipeline
