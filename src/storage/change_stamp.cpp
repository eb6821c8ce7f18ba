/*
 * Reduces one statx of an entry to a value that callers compare with an earlier one.
 */
#include "storage/change_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvale::storage {
namespace {

std::int64_t to_nanoseconds(const struct statx_timestamp& stamp) {
    // 2 s and 5 ns give 2'000'000'005.
    return static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
}

}  // namespace

std::optional<ChangeStamp> change_stamp(const std::filesystem::path& path) {
    struct statx info {};
    constexpr unsigned mask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &info) != 0) {
        return std::nullopt;
    }
    // Permission bits are masked out of mode; a change to them shows in changed_ns instead.
    return ChangeStamp{info.stx_ino, static_cast<std::uint32_t>(info.stx_mode & S_IFMT), info.stx_size,
                       to_nanoseconds(info.stx_mtime), to_nanoseconds(info.stx_ctime)};
}

}  // namespace quorvale::storage
