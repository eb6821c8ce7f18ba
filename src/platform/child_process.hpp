#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/env_change.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::platform {

// Where a standard stream of the child goes.
enum class ChildStdio { null, pipe };

struct ChildOptions {
    std::filesystem::path program;       // run as is, never through a shell or a PATH search
    std::vector<std::string> arguments;  // after the program name
    std::vector<EnvChange> environment;  // applied in order to this process's environment
    std::optional<std::filesystem::path> working_dir;
    ChildStdio input = ChildStdio::null;
    ChildStdio output = ChildStdio::null;
    ChildStdio error = ChildStdio::null;
    // The child is killed when the thread that started it ends, the whole program with it (a kill -9
    // included), so that nothing it does outlives the caller: start it on a thread that outlives it. A
    // program already gone before the child could ask for this ends the child before it runs.
    bool ends_with_parent = false;
};

// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    bool success() const { return code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A started child process in a process group of its own. Dropping it kills the group and reaps the child,
// so no child outlives its owner.
class ChildProcess {
public:
    static std::expected<ChildProcess, std::error_code> spawn(const ChildOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int id() const { return pid_; }

    // The parent's ends of the pipes; each can be taken once.
    UniqueFd take_input() { return std::move(input_); }
    UniqueFd take_output() { return std::move(output_); }
    UniqueFd take_error() { return std::move(error_); }

    // Without waiting: the status once the child has ended, none while it runs. The ended child stays
    // unreaped, so its process group can still be signalled safely.
    std::expected<std::optional<ExitStatus>, std::error_code> try_wait();

    // Kills the child and whatever else runs in its process group; harmless once it has ended.
    void kill();

    // Waits for the child to end and reaps it.
    std::expected<ExitStatus, std::error_code> wait();

private:
    ChildProcess(int pid, UniqueFd input, UniqueFd output, UniqueFd error);
    void release();

    int pid_ = -1;
    bool reaped_ = false;
    std::optional<ExitStatus> status_;
    UniqueFd input_;
    UniqueFd output_;
    UniqueFd error_;
};

}  // namespace quorvale::platform
