#include "support/xvfb_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"
#include "support/run_program.hpp"
#include "support/time_limits.hpp"

namespace quorvale::testing {
namespace {

// Xvfb compiles its keymap before it reports the display: a few seconds on a busy machine.
int ready_timeout_ms() {
    return static_cast<int>(scaled(std::chrono::seconds(5)).count());
}

// The display number that the server writes once it accepts clients, or empty when it never does.
std::string read_display_number(int fd) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, ready_timeout_ms());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return {};
        }
        char buffer[32];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return {};  // the server ended without a display
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    text.resize(text.find('\n'));
    return text;
}

}  // namespace

std::expected<std::unique_ptr<XvfbServer>, std::string> XvfbServer::start(
    const std::string& screen, const std::vector<std::string>& extra_arguments) {
    if (!program_available("Xvfb")) {
        return std::unexpected("Xvfb is not installed");
    }
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return std::unexpected("pipe failed");
    }
    platform::UniqueFd read_end(pipe_ends[0]);
    platform::UniqueFd write_end(pipe_ends[1]);
    std::vector<std::string> argv = {
        "Xvfb",       "-displayfd", std::to_string(ChildProcess::inherited_fd_number),
        "-screen",    "0",          screen,
        "+extension", "RANDR",      "-terminate",
        "-nolisten",  "tcp"};
    argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
    auto process = ChildProcess::start(argv, "/dev/null", write_end.get());
    if (!process) {
        return std::unexpected(process.error());
    }
    write_end.reset();  // only the server holds it now, so its end reads as end of file
    const std::string number = read_display_number(read_end.get());
    if (number.empty()) {
        return std::unexpected("Xvfb did not report a display");
    }
    return std::make_unique<XvfbServer>(std::move(*process), ":" + number);
}

}  // namespace quorvale::testing
