#include "pipeline/writers/local_server.hpp"

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "base/fd_io.hpp"
#include "base/io_error_description.hpp"
#include "platform/child_process.hpp"
#include "platform/executable_path.hpp"
#include "platform/installed_release.hpp"
#include "platform/left_processes.hpp"

namespace quorvale::pipeline {
namespace {

// A line is kept only this far: the announcement comes early in its line, and a server that never ends a
// line must not fill the memory.
constexpr std::size_t longest_kept_line = 65536;

struct PortCell {
    std::mutex mutex;
    std::optional<std::uint16_t> port;
};

void offer_line(PortCell& cell, std::string_view line) {
    std::lock_guard lock(cell.mutex);
    if (!cell.port) {
        cell.port = parse_listening_port(line);
    }
}

// Reads the server's log to its end, so the server never blocks on a full pipe. Detached: it ends with the
// stream, which stopping the server closes.
void start_log_reader(platform::UniqueFd fd, std::shared_ptr<PortCell> cell) {
    std::thread([fd = std::move(fd), cell = std::move(cell)]() mutable {
        base::read_lines(fd.get(), longest_kept_line,
                         [&](std::string_view line) { offer_line(*cell, line); });
    }).detach();
}

class ProcessServerHandle final : public ServerHandle {
public:
    ProcessServerHandle(platform::ChildProcess child, std::shared_ptr<PortCell> cell)
        : cell_(std::move(cell)), child_(std::move(child)) {}

    bool is_running() override {
        const auto status = child_.try_wait();
        return status.has_value() && !status->has_value();
    }

    std::optional<std::uint16_t> port() override {
        std::lock_guard lock(cell_->mutex);
        return cell_->port;
    }

private:
    // Destroyed first: the server is killed and reaped before the cell goes.
    std::shared_ptr<PortCell> cell_;
    platform::ChildProcess child_;
};

}  // namespace

std::optional<std::uint16_t> parse_listening_port(std::string_view line) {
    const std::size_t found = line.find(listening_announcement);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(found + listening_announcement.size());
    std::uint32_t port = 0;
    std::size_t digits = 0;
    for (const char character : rest) {
        if (character < '0' || character > '9') {
            break;
        }
        port = port * 10 + static_cast<std::uint32_t>(character - '0');
        ++digits;
        if (port > 65535) {
            return std::nullopt;
        }
    }
    if (digits == 0 || port == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

base::Result<std::unique_ptr<ServerHandle>> ProcessServerSpawner::spawn(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    // A server a killed run left behind holds its memory and its port for ever; it goes before ours starts.
    (void)platform::end_left_processes(executable);
    platform::ChildOptions options;
    options.program = executable;
    options.arguments = arguments;
    options.error = platform::ChildStdio::pipe;
    // No server outlives the program, however it ends: the writer starts and drops it on one thread.
    options.ends_with_parent = true;
    auto child = platform::ChildProcess::spawn(options);
    if (!child.has_value()) {
        return base::fail(
            base::AppError::Kind::WriterFailed,
            fmt::format("could not start the engine ({})",
                        base::io_error_kind_description(base::io_error_kind_of(child.error()))));
    }
    auto cell = std::make_shared<PortCell>();
    try {
        start_log_reader(child->take_error(), cell);
    } catch (const std::system_error& error) {
        return base::fail(base::AppError::Kind::WriterFailed,
                          fmt::format("could not start the engine ({})",
                                      base::io_error_kind_description(base::io_error_kind_of(error.code()))));
    }
    return std::make_unique<ProcessServerHandle>(std::move(*child), std::move(cell));
}

std::optional<std::filesystem::path> local_server_beside(const std::filesystem::path& program) {
    return platform::helper_program(program, "llama-server");
}

std::size_t end_left_local_servers() {
    const std::optional<std::filesystem::path> server = local_writer_launcher();
    return server ? platform::end_left_processes(*server) : 0;
}

std::optional<std::filesystem::path> local_writer_launcher() {
    const std::optional<std::filesystem::path> program = platform::current_executable();
    if (!program) {
        return std::nullopt;
    }
    return local_server_beside(*program);
}

}  // namespace quorvale::pipeline
