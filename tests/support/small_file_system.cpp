/*
 * Mounts a size-limited tmpfs over a folder for the object's lifetime, keeping a failed mount as
 * text.
 */
#include "support/small_file_system.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace quorvale::testing {

SmallFileSystem::SmallFileSystem(std::filesystem::path folder, std::size_t bytes)
    : folder_(std::move(folder)) {
    // A folder that could not be made shows up as the mount's failure.
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
    }
}

SmallFileSystem::~SmallFileSystem() {
    // Undoes only a mount made here; MNT_DETACH works even while files are open.
    if (!problem_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

}  // namespace quorvale::testing
