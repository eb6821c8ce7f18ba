#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/failure.hpp"
#include "platform/linux/spawn_setup.hpp"

extern char** environ;

namespace quorvale::platform {
namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}
std::error_code error_from(int code) {
    return {code, std::system_category()};
}

// A write to a pipe whose reader is gone must fail with EPIPE, not end the program.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// The child's end and the parent's end of one standard stream.
struct StreamEnds {
    UniqueFd child;
    UniqueFd parent;
};

std::error_code make_pipe(StreamEnds& ends, bool child_reads) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return last_error();
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    ends.child = child_reads ? std::move(read_end) : std::move(write_end);
    ends.parent = child_reads ? std::move(write_end) : std::move(read_end);
    return {};
}

std::string_view variable_name(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> child_environment(const std::vector<EnvChange>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const EnvChange& change : changes) {
        std::erase_if(entries, [&](const std::string& entry) { return variable_name(entry) == change.name; });
        if (change.value) {
            entries.push_back(change.name + "=" + *change.value);
        }
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// What a start that ends with its parent hands the child, all made before the fork: after a fork in a
// threaded program the child may only make calls that are safe in a signal handler until it execs.
struct ForkedStart {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* working_dir = nullptr;
    std::array<int, 3> streams{-1, -1, -1};  // the child's ends, -1 for /dev/null
    pid_t parent = 0;
    int report = -1;  // where the child writes errno when it cannot exec
};

[[noreturn]] void child_fail(int report) {
    const int code = errno;
    (void)!::write(report, &code, sizeof code);  // nothing is left to report a failed report with
    ::_exit(127);
}

[[noreturn]] void run_forked_child(const ForkedStart& start) {
    // As the spawned children: a group of their own and the default signal state.
    (void)::setpgid(0, 0);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        // SIGKILL and SIGSTOP refuse, and are default anyway.
        (void)::sigaction(signal, &default_action, nullptr);
    }
    sigset_t no_signals;
    sigemptyset(&no_signals);
    (void)::sigprocmask(SIG_SETMASK, &no_signals, nullptr);  // a valid mask cannot be refused
    for (int target = 0; target < 3; ++target) {
        int source = start.streams[target];
        if (source < 0) {
            source = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (source < 0) {
                child_fail(start.report);
            }
        }
        if (source == target ? ::fcntl(source, F_SETFD, 0) != 0 : ::dup2(source, target) < 0) {
            child_fail(start.report);
        }
    }
    if (start.working_dir != nullptr && ::chdir(start.working_dir) != 0) {
        child_fail(start.report);
    }
    // A parent that died before the request leaves the child with another parent: it must not run.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != start.parent) {
        ::_exit(127);
    }
    ::execve(start.program, start.argv, start.envp);
    child_fail(start.report);
}

std::expected<pid_t, std::error_code> fork_ending_with_parent(ForkedStart start) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return base::fail(last_error());
    }
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);
    start.parent = ::getpid();
    start.report = report_write.get();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return base::fail(last_error());
    }
    if (pid == 0) {
        run_forked_child(start);
    }
    // The group is set on both sides, so that a kill of the group right after this return reaches it.
    (void)::setpgid(pid, pid);
    report_write.reset();
    int code = 0;
    ssize_t got = 0;
    do {
        got = ::read(report_read.get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof code) {
        siginfo_t info;
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
        }
        return base::fail(error_from(code));
    }
    return pid;
}

ExitStatus status_from(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) {
        return ExitStatus{info.si_status, std::nullopt};
    }
    return ExitStatus{std::nullopt, info.si_status};
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const ChildOptions& options) {
    ignore_sigpipe_once();

    const std::array<ChildStdio, 3> modes{options.input, options.output, options.error};
    std::array<StreamEnds, 3> streams;
    for (int target = 0; target < 3; ++target) {
        if (modes[target] == ChildStdio::pipe) {
            if (const std::error_code error = make_pipe(streams[target], target == 0)) {
                return base::fail(error);
            }
        }
    }

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) {
        return base::fail(error_from(ENOMEM));
    }
    for (int target = 0; target < 3; ++target) {
        const int result =
            modes[target] == ChildStdio::pipe
                ? ::posix_spawn_file_actions_adddup2(actions.get(), streams[target].child.get(), target)
                : ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                     target == 0 ? O_RDONLY : O_WRONLY, 0);
        if (result != 0) {
            return base::fail(error_from(result));
        }
    }
    if (options.working_dir) {
        const int result =
            ::posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir->c_str());
        if (result != 0) {
            return base::fail(error_from(result));
        }
    }

    // A group of its own lets a timeout stop whatever the child started; the signal state is reset so the
    // child does not inherit our ignored SIGPIPE or a blocked mask.
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    if (::posix_spawnattr_setflags(
            attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0 ||
        ::posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &all_signals) != 0 ||
        ::posix_spawnattr_setsigmask(attributes.get(), &no_signals) != 0) {
        return base::fail(error_from(EINVAL));
    }

    std::vector<std::string> argument_strings;
    argument_strings.reserve(options.arguments.size() + 1);
    argument_strings.push_back(options.program.string());
    argument_strings.insert(argument_strings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv = pointers_to(argument_strings);
    std::vector<std::string> environment_strings = child_environment(options.environment);
    std::vector<char*> envp = pointers_to(environment_strings);

    pid_t pid = -1;
    if (options.ends_with_parent) {
        // posix_spawn cannot ask for the parent-death signal, which must be set in the child itself.
        ForkedStart start{.program = options.program.c_str(), .argv = argv.data(), .envp = envp.data()};
        start.working_dir = options.working_dir ? options.working_dir->c_str() : nullptr;
        for (int target = 0; target < 3; ++target) {
            start.streams[target] = modes[target] == ChildStdio::pipe ? streams[target].child.get() : -1;
        }
        auto forked = fork_ending_with_parent(start);
        if (!forked) {
            return base::fail(forked.error());
        }
        pid = *forked;
    } else {
        const int result = ::posix_spawn(&pid, options.program.c_str(), actions.get(), attributes.get(),
                                         argv.data(), envp.data());
        if (result != 0) {
            return base::fail(error_from(result));
        }
    }
    return ChildProcess(pid, std::move(streams[0].parent), std::move(streams[1].parent),
                        std::move(streams[2].parent));
}

ChildProcess::ChildProcess(int pid, UniqueFd input, UniqueFd output, UniqueFd error)
    : pid_(pid), input_(std::move(input)), output_(std::move(output)), error_(std::move(error)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      status_(other.status_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = other.reaped_;
        status_ = other.status_;
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
        error_ = std::move(other.error_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

void ChildProcess::release() {
    input_.reset();
    output_.reset();
    error_.reset();
    if (pid_ > 0 && !reaped_) {
        kill();
        (void)wait();  // a drop has no one to tell
    }
    pid_ = -1;
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
    if (status_) {
        return status_;
    }
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int result = 0;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return base::fail(last_error());
    }
    if (info.si_pid == 0) {
        return std::optional<ExitStatus>();
    }
    status_ = status_from(info);
    return status_;
}

void ChildProcess::kill() {
    // Until it is reaped the child's id cannot be taken by another process, so the group id is still ours.
    if (pid_ <= 0 || reaped_) {
        return;
    }
    if (::kill(-pid_, SIGKILL) != 0) {
        ::kill(pid_, SIGKILL);
    }
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait() {
    if (reaped_ && status_) {
        return *status_;
    }
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int result = 0;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return base::fail(last_error());
    }
    reaped_ = true;
    status_ = status_from(info);
    return *status_;
}

}  // namespace quorvale::platform
