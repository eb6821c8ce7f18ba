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

std::optional<std::filesystem::path> regular_file_beside(const std::filesystem::path& program,
                                                         std::string_view name) {
    if (!program.has_parent_path()) {
        return std::nullopt;
    }
    std::filesystem::path file = program.parent_path() / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    return file;
}

}  // namespace quorvale::platform
