/*
 * Starts child processes detached from this one and sees that they are reaped. start_child does
 * the launch; start_detached hands the process id to a detached thread that waits for it, and
 * spawn_detached wraps that with an error text. start_watched has its thread also report the wait
 * status through a shared ChildEnd, so the caller can wait a while for an early failure.
 */
#include "platform/linux/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/failure.hpp"
#include "platform/linux/spawn_setup.hpp"

extern char** environ;

namespace quorvale::platform {
namespace {

// Waits again when a signal interrupts, as giving up would leave the ended child as a zombie.
void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

base::Status spawn_detached(const std::vector<std::string>& argv, std::string_view program_name) {
    auto started = start_detached(argv);
    if (!started) {
        return base::fail(
            base::io_error("Could not open " + std::string(program_name) + ": " + started.error()));
    }
    return {};
}

namespace {

// Starts the child as start_detached describes; answers its process id.
std::expected<pid_t, std::string> start_child(const std::vector<std::string>& argv) {
    // The posix_spawn functions return their error number instead of setting errno, so it is
    // passed in here.
    const auto failure = [](int error_number) {
        return base::fail(std::error_code(error_number, std::system_category()).message());
    };
    if (argv.empty()) {
        return failure(EINVAL);
    }
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) {
        return failure(ENOMEM);
    }
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        if (const int error = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", flags, 0);
            error != 0) {
            return failure(error);
        }
    }
    // The child starts with no blocked signals and the default handling of those this process changes.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this list the child could, for
    // example, inherit an ignored SIGPIPE.
    for (const int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    // The mask and defaults set above take effect only through these flags.
    posix_spawnattr_setflags(attributes.get(),
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        // The spawn call takes non-const pointers but does not write through them. They point into
        // argv, which must stay unchanged until the call returns.
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    pid_t pid = 0;
    if (const int error =
            ::posix_spawnp(&pid, arguments[0], actions.get(), attributes.get(), arguments.data(), environ);
        error != 0) {
        return failure(error);
    }
    return pid;
}

// The exit of a watched child, told by its reaper; the reaper may outlive the caller.
struct ChildEnd {
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by mutex. Empty means not reaped yet, which is also what the waiting caller tests.
    std::optional<int> status;  // the wait status once reaped
};

}  // namespace

std::expected<void, std::string> start_detached(const std::vector<std::string>& argv) {
    auto started = start_child(argv);
    if (!started) {
        return std::unexpected(started.error());
    }
    const pid_t pid = *started;
    try {
        std::thread(reap, pid).detach();
    } catch (const std::system_error&) {
        // No thread to wait with: the child is reaped now if it is already done, else it stays until exit.
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
    return {};
}

std::expected<void, std::string> start_watched(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds settle) {
    auto started = start_child(argv);
    if (!started) {
        return std::unexpected(started.error());
    }
    const pid_t pid = *started;
    auto end = std::make_shared<ChildEnd>();
    try {
        // Captures end by value, so the shared state lives on when the caller stops waiting first.
        std::thread([pid, end] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            const std::lock_guard lock(end->mutex);
            end->status = status;
            end->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
        // With no thread to report the end, the child's outcome stays unknown and the start counts
        // as a success.
        return {};
    }
    std::unique_lock lock(end->mutex);
    // The predicate is tested before sleeping too, so a child that ended before this point is not
    // missed.
    if (!end->ended.wait_for(lock, settle, [&] { return end->status.has_value(); })) {
        return {};  // still running: it is showing what it was asked to
    }
    const int status = *end->status;
    // The wait status is encoded, hence the macros: on Linux, exit code 3 arrives as 768.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    if (WIFEXITED(status)) {
        return std::unexpected(argv[0] + " ended with status " + std::to_string(WEXITSTATUS(status)));
    }
    return std::unexpected(argv[0] + " was ended by a signal");
}

}  // namespace quorvale::platform
