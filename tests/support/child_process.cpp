/*
 * Starts programs for the tests and follows them by process id, and finds and probes TCP ports on
 * the loopback address. ChildProcess and run_command both launch through spawn(); the first then
 * polls its child, while the second blocks until the end. pid_ is the whole state of a
 * ChildProcess. It becomes -1 once the child has been collected or moved to another object, so
 * that stop() does not signal a number the system may have given to another process.
 */
#include "support/child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quorvale::testing {
namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log, int inherited_fd,
            std::string& error) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // posix_spawnp wants non-const pointers. They point into argv's own strings, and argv must
        // hold at least the program name.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_APPEND lets several children write to one log without overwriting each other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The actions run in the order added: standard output must already be the log when it is
    // copied to standard error.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (inherited_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inherited_fd, ChildProcess::inherited_fd_number);
    }
    pid_t pid = -1;
    // The error comes back as the return value, not in errno, hence strerror(result) below.
    const int result = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        error = std::string("could not start ") + argv[0] + ": " + std::strerror(result);
        return -1;
    }
    return pid;
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const std::vector<std::string>& argv,
                                                             const std::filesystem::path& log,
                                                             int inherited_fd) {
    std::string error;
    const pid_t pid = spawn(argv, log, inherited_fd, error);
    if (pid < 0) {
        return std::unexpected(error);
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended first; once pid_ is overwritten, nothing could stop it.
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    if (pid_ < 0) {
        return false;
    }
    int status = 0;
    // With WNOHANG the call returns 0 while the child runs. Getting the pid back means it has
    // ended and is collected; its status is dropped here, so a later wait_for_exit returns none.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is checked before the deadline, so even a zero timeout looks once. After a timeout
    // pid_ is kept, and the caller can wait again or stop it.
    while (pid_ >= 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

void ChildProcess::stop() {
    if (pid_ < 0) {
        return;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    // 100 tries 50 ms apart give the child about 5 s to end on SIGTERM.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught or ignored, so a blocking wait is fine here; it also collects the
    // child.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

int run_command(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    std::string error;
    const pid_t pid = spawn(argv, log, -1, error);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    // A signal arriving in the test process can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then reads which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool wait_for_port(std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A new socket for each try, as the state of a socket is unspecified after a failed
        // connect.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        if (connected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace quorvale::testing
