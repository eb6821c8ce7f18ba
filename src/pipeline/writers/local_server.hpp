#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quorvale::pipeline {

// The local model server of one writing run. Dropping the handle stops the server.
class ServerHandle {
public:
    virtual ~ServerHandle() = default;
    // True while the server process has not exited.
    virtual bool is_running() = 0;
    // The port once the server has announced it.
    virtual std::optional<std::uint16_t> port() = 0;
};

// Starts local model servers; shared by every local writer.
class ServerSpawner {
public:
    virtual ~ServerSpawner() = default;
    virtual base::Result<std::unique_ptr<ServerHandle>> spawn(const std::filesystem::path& executable,
                                                              const std::vector<std::string>& arguments) = 0;
};

// Runs the server as a child process and learns its port from its error stream. The server dies with the
// thread that started it, the program with it; a server a killed run left behind is ended before another
// starts. The thread that spawns a server must outlive its handle.
class ProcessServerSpawner final : public ServerSpawner {
public:
    base::Result<std::unique_ptr<ServerHandle>> spawn(const std::filesystem::path& executable,
                                                      const std::vector<std::string>& arguments) override;
};

// The text before the port in the line where the server says where it listens.
inline constexpr std::string_view listening_announcement = "listening on http://127.0.0.1:";

// The port announced in a log line; none for a missing, empty, zero or out-of-range port.
std::optional<std::uint16_t> parse_listening_port(std::string_view line);

// "llama-server" installed with the given program (beside it, or in its libexec/quorvale).
std::optional<std::filesystem::path> local_server_beside(const std::filesystem::path& program);
// The local server beside this program's own executable; none when there is none.
std::optional<std::filesystem::path> local_writer_launcher();
// Ends the local servers that a killed run of this program left behind: how many.
std::size_t end_left_local_servers();

}  // namespace quorvale::pipeline
