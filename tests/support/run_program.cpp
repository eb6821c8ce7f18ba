/*
 * Runs a program while collecting its output and error text separately, and looks programs up on
 * PATH. run_program() spawns the child with one pipe per stream, polls both until they end and
 * then fetches the exit status. If a pipe or the start fails, the caller gets exit code -1 and
 * empty texts.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace quorvale::testing {

ProgramOutput run_program(const std::vector<std::string>& argv) {
    ProgramOutput result;
    int out_pipe[2];
    int err_pipe[2];
    // Closed on exec: a process that another thread starts meanwhile (a web process of the program under
    // test) would otherwise keep the pipes open, and the output would never end.
    if (argv.empty() || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        return result;
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as standard input, a program that reads it sees the end at once instead of
    // waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned == 0) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        std::string* targets[2] = {&result.out, &result.err};
        int open_count = 2;
        char buffer[65536];
        while (open_count > 0) {
            // Both pipes are drained together: reading one to its end first could leave the child
            // blocked on the other once that is full.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    targets[i]->append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    // poll() ignores negative descriptors, so this retires the stream; the pipe
                    // itself is closed at the end through its own array.
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal keeps the exit code of -1.
        if (WIFEXITED(status)) {
            result.exit_code = WEXITSTATUS(status);
        }
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
}

bool program_available(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty element of PATH means the current folder: "/usr/bin::/bin" gives "/usr/bin",
        // "." and "/bin".
        const auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvale::testing
