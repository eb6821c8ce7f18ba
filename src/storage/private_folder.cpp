/*
 * Creates or adopts a folder and makes sure that only the current user has access. The order
 * matters: create, open without following a link, check the owner, then correct the mode, the last
 * two on the same descriptor.
 */
#include "storage/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

namespace quorvale::storage {

base::Status make_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    // An existing entry of any kind passes here; the open below sorts out links and files.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // The checks run on the opened folder, so a swap between them and the change is not possible.
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int error_number = errno;
        struct stat link {};
        if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return base::fail(base::io_refused(base::IoRefusal::Symlink));
        }
        return base::fail(base::app_error_from_errno(error_number));
    }
    struct stat facts {};
    if (::fstat(fd.get(), &facts) != 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // The owner is checked before the mode is touched, because a privileged process could
    // otherwise change another user's folder.
    if (facts.st_uid != ::geteuid()) {
        return base::fail(base::io_refused(base::IoRefusal::NotOwner));
    }
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so 02700 is
    // corrected just like 0755.
    if ((facts.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    return {};
}

}  // namespace quorvale::storage
