#pragma once

// What the benchmarks share: timing our code and another program on the same input, and printing both.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace quorvale::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path == nullptr ? "" : path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (std::filesystem::exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Wall time of a child process run to its end; negative when it could not run or failed.
inline double time_program(const std::filesystem::path& program, std::vector<std::string> arguments) {
    platform::ChildOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    const auto start = Clock::now();
    auto child = platform::ChildProcess::spawn(options);
    if (!child) {
        return -1;
    }
    auto status = child->wait();
    const double elapsed = seconds_since(start);
    return status && status->success() ? elapsed : -1;
}

inline void row(const char* what, double ours, const char* other_name, double other) {
    if (other < 0) {
        std::printf("%-34s ours %8.2f s   %-28s unavailable\n", what, ours, other_name);
        return;
    }
    std::printf("%-34s ours %8.2f s   %-28s %8.2f s   (ours takes %.2fx its time)\n", what, ours, other_name,
                other, ours / other);
}

}  // namespace quorvale::bench
