#include "platform/left_processes.hpp"

#include <signal.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace quorvale::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> executable_of(const fs::path& process) {
    std::error_code error;
    fs::path found = fs::read_symlink(process / "exe", error);
    if (error) {
        return std::nullopt;
    }
    return found;
}

std::optional<pid_t> number_in(std::string_view text) {
    pid_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// The parent's id: the second field after the command name, which is in parentheses and may hold any byte.
std::optional<pid_t> parent_of(const fs::path& process) {
    std::ifstream in(process / "stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= stat.size()) {
        return std::nullopt;
    }
    const std::size_t start = name_end + 4;
    return number_in(std::string_view(stat).substr(start, stat.find(' ', start) - start));
}

}  // namespace

// Whether the parent is what adopts an orphan (init, or the user's service manager as a subreaper), not
// another program that started the server on purpose, as a test or a second build may.
bool adopts_orphans(pid_t parent, const fs::path& own) {
    if (parent == 1) {
        return true;
    }
    const std::optional<fs::path> executable = executable_of("/proc/" + std::to_string(parent));
    return executable && *executable != own && executable->filename() == "systemd";
}

std::size_t end_left_processes(const fs::path& program) {
    std::error_code error;
    const fs::path target = fs::canonical(program, error);
    const std::optional<fs::path> own = executable_of("/proc/self");
    if (error || !own) {
        return 0;
    }
    std::size_t ended = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::optional<pid_t> pid = number_in(entry.path().filename().native());
        if (!pid || executable_of(entry.path()) != target) {
            continue;
        }
        const std::optional<pid_t> parent = parent_of(entry.path());
        if (!parent || !adopts_orphans(*parent, *own)) {
            continue;
        }
        if (::kill(*pid, SIGKILL) == 0) {
            ++ended;
        }
    }
    return ended;
}

}  // namespace quorvale::platform
