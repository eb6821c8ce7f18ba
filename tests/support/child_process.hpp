#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/time_limits.hpp"

namespace quorvale::testing {

// A peer process started by a test, stopped by its pid (SIGTERM, then SIGKILL) when it goes away.
class ChildProcess {
public:
    // The descriptor number under which the child gets `inherited_fd`.
    static constexpr int inherited_fd_number = 3;

    // Starts argv[0], looked up in PATH, with standard output and error appended to the log file. An
    // `inherited_fd` of 0 or more is handed to the child as descriptor 3 (for a server that reports
    // its readiness on a descriptor).
    static std::expected<ChildProcess, std::string> start(const std::vector<std::string>& argv,
                                                          const std::filesystem::path& log = "/dev/null",
                                                          int inherited_fd = -1);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Whether the process still runs (it has not exited).
    bool running();
    // Waits for the process to end: its exit status, or none when it was killed by a signal or still
    // runs after the timeout.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    void stop();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

// Runs a command to its end; its exit status, or -1 when it could not start or was killed.
int run_command(const std::vector<std::string>& argv, const std::filesystem::path& log = "/dev/null");

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_port();
// Waits until something accepts connections on 127.0.0.1 at the port.
bool wait_for_port(std::uint16_t port, std::chrono::milliseconds timeout = scaled(std::chrono::seconds(3)));

}  // namespace quorvale::testing
