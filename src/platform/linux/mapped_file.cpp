/*
 * Maps a regular file read-only into memory and hands the mapping to an object that unmaps it when
 * it is destroyed or assigned over.
 */
#include "platform/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/failure.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::platform {

std::expected<MappedFile, std::error_code> MappedFile::open(const std::filesystem::path& path) {
    // Reads `errno`, so it must run straight after the call that failed.
    const auto failure = [] { return base::fail(std::error_code(errno, std::system_category())); };
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return failure();
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return failure();
    }
    if (!S_ISREG(status.st_mode)) {
        return base::fail(std::make_error_code(std::errc::invalid_argument));
    }
    // `mmap` refuses a length of zero, so an empty file succeeds as a null pointer with size 0.
    if (status.st_size == 0) {
        return MappedFile(nullptr, 0);
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // The mapping stays valid after the descriptor is closed on return.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) {
        return failure();
    }
    return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this check, moving an object onto itself would unmap its data and leave it empty.
    if (this != &other) {
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    unmap();
}

void MappedFile::unmap() {
    if (data_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = nullptr;
        size_ = 0;
    }
}

}  // namespace quorvale::platform
