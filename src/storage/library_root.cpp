/*
 * Turns a chosen root into an existing folder with one settled path, in three steps that each stop
 * at the first error.
 */
#include "storage/library_root.hpp"

#include "storage/file_access.hpp"

namespace quorvale::storage {

base::Result<std::filesystem::path> prepare_root(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return base::fail(base::AppError::Kind::InvalidRoot, "Root must be an absolute path");
    }
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    // canonical() fails on a path that does not exist, so the folders must be created before this
    // step.
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    return display_path(canonical);
}

}  // namespace quorvale::storage
