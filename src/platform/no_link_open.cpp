/*
 * Walks an absolute path with openat, each step relative to the descriptor of the folder opened
 * before it, so renaming a folder already passed cannot redirect the rest of the walk.
 */
#include "platform/no_link_open.hpp"

#include <fcntl.h>

#include <cerrno>

namespace quorvale::platform {

std::expected<UniqueFd, std::error_code> open_without_links(const std::filesystem::path& absolute) {
    const auto fail = [](int code) { return std::unexpected(std::error_code(code, std::system_category())); };
    // A path that ends in a slash has no filename and gives EINVAL, as the root itself does.
    if (!absolute.is_absolute() || !absolute.has_filename()) {
        return fail(EINVAL);
    }
    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return fail(errno);
    }
    // For "/a/b/c" the loop opens a and then b, leaving c for the final open.
    const std::filesystem::path parent = absolute.relative_path().parent_path();
    for (const std::filesystem::path& part : parent) {
        if (part == "." || part == "..") {
            return fail(EINVAL);
        }
        UniqueFd next(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            return fail(errno);
        }
        folder = std::move(next);
    }
    // O_NONBLOCK keeps a FIFO from hanging the open; it changes nothing for a regular file.
    UniqueFd file(::openat(folder.get(), absolute.filename().c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        return fail(errno);
    }
    return file;
}

}  // namespace quorvale::platform
