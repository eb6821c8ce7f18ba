/*
 * Starts a dbus-daemon of its own for a test and stops it again. The constructor makes a temporary
 * folder, writes the bus configuration there, forks and executes the daemon, then polls the socket
 * until a connection succeeds or the deadline passes. A step that fails leaves pid_ at -1, which
 * is what running() reports, so callers check that before they use the address. The destructor
 * ends and reaps the child first and removes the folder after it.
 */
#include "support/dbus_daemon.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/unique_fd.hpp"
#include "support/time_limits.hpp"

namespace quorvale::testing {
namespace {

// Whether the bus takes connections at the socket: its file is there a moment before the daemon listens,
// and a client that connects in between is refused.
bool accepts_connections(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The path needs room for its terminating NUL too: with the 108 bytes Linux gives sun_path,
    // 107 characters fit and 108 are turned away.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const platform::UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return client.get() >= 0 &&
           ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

PrivateDbusDaemon::PrivateDbusDaemon() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-bus-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    // Set only once the folder exists, so the destructor never removes a folder that was not made
    // here.
    folder_ = pattern;
    const std::filesystem::path socket = folder_ / "bus";
    const std::filesystem::path config = folder_ / "bus.conf";
    // The stream is a temporary, closed at the end of this statement, so the configuration is on
    // disk before the daemon reads it.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << socket.string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    const std::string config_argument = "--config-file=" + config.string();
    const char* program = "/usr/bin/dbus-daemon";
    if (::access(program, X_OK) != 0) {
        return;
    }
    // Taken before the fork so that the child can tell whether its parent died before the death
    // signal was armed; in that case no signal would come.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return;
    }
    if (pid == 0) {
        // The bus goes with the test process even when that one dies without cleaning up.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDOUT_FILENO);
        }
        ::execl(program, program, "--nofork", config_argument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    address_ = "unix:path=" + socket.string();
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(5));
    bool ready = false;
    // The socket is tried before the clock is read, so there is at least one attempt however late
    // it is.
    while (!(ready = accepts_connections(socket)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ready) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The child is reaped by now and its number may be reused, so the destructor must not
        // signal it.
        pid_ = -1;
    }
}

PrivateDbusDaemon::~PrivateDbusDaemon() {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

}  // namespace quorvale::testing
