#include "pipeline/writers/claude_cli_runner.hpp"

#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "base/io_error_description.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto poll_interval = 50ms;
// How long the streams may stay open after the client has gone: something it started may hold them open
// for much longer, and what the client itself wrote has arrived by then.
constexpr auto stream_grace = 3s;

CliError spawn_error(const std::error_code& error) {
    return CliError{CliError::Kind::Spawn,
                    std::string(base::io_error_kind_description(base::io_error_kind_of(error)))};
}

bool is_runnable_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Both pipe readers hand their bytes over here; the job thread waits for them with a deadline.
struct Capture {
    std::mutex mutex;
    std::condition_variable finished_changed;
    std::string output;
    std::string error;
    int finished = 0;
};

// The reader owns its pipe end and hands each piece over as it comes, so that what was read can be used
// when the pipe stays open; a read error leaves the buffer empty. It is detached because a process the
// client left behind may hold the pipe open long after the client itself has gone.
void start_reader(const std::shared_ptr<Capture>& capture, platform::UniqueFd fd,
                  std::string Capture::*target) {
    std::thread([capture, fd = std::move(fd), target]() mutable {
        std::array<char, 65536> buffer;
        bool failed = false;
        for (;;) {
            const auto count = base::read_some(fd.get(), buffer);
            if (!count || *count == 0) {
                failed = !count;
                break;
            }
            std::lock_guard lock(capture->mutex);
            ((*capture).*target).append(buffer.data(), *count);
        }
        fd.reset();
        std::lock_guard lock(capture->mutex);
        if (failed) {
            ((*capture).*target).clear();
        }
        ++capture->finished;
        capture->finished_changed.notify_all();
    }).detach();
}

// Never waited for: a client that stops reading must not hold up the run.
void start_input_writer(platform::UniqueFd fd, std::string input) {
    std::thread([fd = std::move(fd), input = std::move(input)]() mutable {
        // A client that stops reading breaks the pipe; its exit tells the rest.
        (void)base::write_all(fd.get(), input);
        fd.reset();
    }).detach();
}

std::filesystem::path temporary_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

std::optional<std::string> process_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::vector<std::filesystem::path> claude_client_folders(const EnvLookup& lookup) {
    std::vector<std::filesystem::path> folders;
    if (const auto path = lookup("PATH"); path && text::is_valid_utf8(*path)) {
        std::string_view rest = *path;
        for (;;) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // An empty entry would mean the current folder, which is never searched.
            if (!entry.empty()) {
                folders.emplace_back(entry);
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    if (const auto home = lookup("HOME"); home && !home->empty()) {
        const std::filesystem::path home_folder(*home);
        folders.push_back(home_folder / ".local" / "bin");
        folders.push_back(home_folder / ".claude" / "local");
        folders.push_back(home_folder / ".npm-global" / "bin");
    }
    return folders;
}

std::optional<std::filesystem::path> find_claude_client(const EnvLookup& lookup) {
    for (const std::filesystem::path& folder : claude_client_folders(lookup)) {
        std::filesystem::path candidate = folder / "claude";
        if (is_runnable_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

ClaudeCliRunner::ClaudeCliRunner(ChildProxyEnv proxy_env, EnvLookup lookup)
    : proxy_env_(std::move(proxy_env)), lookup_(std::move(lookup)) {}

std::expected<CliOutput, CliError> ClaudeCliRunner::run(const std::vector<std::string>& arguments,
                                                        const std::string& input,
                                                        std::chrono::nanoseconds timeout) {
    const std::optional<std::filesystem::path> client = find_claude_client(lookup_);
    if (!client) {
        return base::fail(CliError{CliError::Kind::NotFound, {}});
    }

    platform::ChildOptions options;
    options.program = *client;
    options.arguments = arguments;
    if (proxy_env_) {
        options.environment = proxy_env_();
    }
    // The client must not believe another client started it.
    options.environment.push_back({"CLAUDECODE", std::nullopt});
    options.environment.push_back({"CLAUDE_CODE_ENTRYPOINT", std::nullopt});
    options.working_dir = temporary_folder();
    options.input = platform::ChildStdio::pipe;
    options.output = platform::ChildStdio::pipe;
    options.error = platform::ChildStdio::pipe;

    auto spawned = platform::ChildProcess::spawn(options);
    if (!spawned.has_value()) {
        return base::fail(spawn_error(spawned.error()));
    }
    // Dropping the child on any way out kills what is left of it and reaps it.
    platform::ChildProcess child = std::move(*spawned);
    const auto capture = std::make_shared<Capture>();
    try {
        start_reader(capture, child.take_output(), &Capture::output);
        start_reader(capture, child.take_error(), &Capture::error);
        start_input_writer(child.take_input(), input);
    } catch (const std::system_error& error) {
        return base::fail(spawn_error(error.code()));
    }

    const Clock::time_point deadline = Clock::now() + timeout;
    platform::ExitStatus status;
    for (;;) {
        auto exited = child.try_wait();
        if (!exited.has_value()) {
            return base::fail(spawn_error(exited.error()));
        }
        if (exited->has_value()) {
            status = **exited;
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            child.kill();
            (void)child.wait();  // killed at the deadline: its exit status tells nothing
            return base::fail(CliError{CliError::Kind::Timeout, {}});
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(poll_interval, deadline - now));
    }

    // The streams end with the client unless something it started still holds them open: then what has
    // come within the grace is the answer, and the child's drop stops whatever is left in its group.
    std::unique_lock lock(capture->mutex);
    capture->finished_changed.wait_for(lock, stream_grace, [&] { return capture->finished == 2; });
    CliOutput result;
    result.output = std::move(capture->output);
    result.error = std::move(capture->error);
    result.exit_code = status.code;
    result.signal = status.signal;
    result.success = status.success();
    return result;
}

}  // namespace quorvale::pipeline
