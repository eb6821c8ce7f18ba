/*
 * Asks statx for an entry's type, size and modification time in one call and turns them into a
 * stamp.
 */
#include "library/search/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvale::library::search {

std::optional<FileStamp> file_stamp(const char* path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME, &info) !=
        0) {
        return std::nullopt;
    }
    const mode_t type = info.stx_mode & S_IFMT;
    if (type == S_IFDIR || type == S_IFLNK) {
        return std::nullopt;
    }
    FileStamp stamp{info.stx_size, std::nullopt};
    // A file system may leave the time out though the call succeeds; the stamp then carries the
    // length alone.
    if ((info.stx_mask & STATX_MTIME) != 0) {
        stamp.modified_ns =
            static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
    }
    return stamp;
}

}  // namespace quorvale::library::search
