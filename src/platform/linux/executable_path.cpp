/*
 * Resolves the running program's path through the kernel's /proc/self/exe link, giving nothing
 * when the link cannot be read.
 */
#include "platform/executable_path.hpp"

namespace quorvale::platform {

std::optional<std::filesystem::path> current_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace quorvale::platform
