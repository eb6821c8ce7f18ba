/*
 * Writes a file through a memory buffer and keeps count of the bytes that have reached the
 * descriptor. Appends collect in the buffer until it would overflow, and empty_buffer() passes
 * them to put(), which does the actual writing. Patches and flushes empty the buffer first, so the
 * file holds everything before they act. An error in put() or in the sync is stored in failure_,
 * and later calls return it without touching the file.
 */
#include "audio/mp4/file_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.hpp"
#include "base/fd_io.hpp"

namespace quorvale::audio::mp4 {

base::Result<std::unique_ptr<BufferedFileSink>> BufferedFileSink::create(const std::filesystem::path& path,
                                                                         std::size_t buffer_size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // A buffer size of 0 becomes 1, so the capacity is never zero.
    return std::unique_ptr<BufferedFileSink>(new BufferedFileSink(fd, buffer_size == 0 ? 1 : buffer_size));
}

base::Result<std::unique_ptr<BufferedFileSink>> BufferedFileSink::resume(const std::filesystem::path& path,
                                                                         std::uint64_t length,
                                                                         std::size_t buffer_size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // Owned from here, so that every failure below closes it.
    std::unique_ptr<BufferedFileSink> sink(
        new BufferedFileSink(fd, buffer_size == 0 ? 1 : buffer_size, length));
    struct stat facts {};
    if (::fstat(fd, &facts) != 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // Checked before the cut, because ftruncate would extend a shorter file with zeros instead of
    // failing.
    if (!S_ISREG(facts.st_mode) || static_cast<std::uint64_t>(facts.st_size) < length) {
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    // ftruncate does not move the file position, so the seek is needed for appends to land behind
    // the kept bytes.
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0 ||
        ::lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    return sink;
}

// A resumed file starts with `written` at its kept length, so position() counts from the start of
// the file.
BufferedFileSink::BufferedFileSink(int fd, std::size_t buffer_size, std::uint64_t written)
    : fd_(fd), capacity_(buffer_size), written_(written) {
    buffer_.reserve(capacity_);
}

BufferedFileSink::~BufferedFileSink() {
    // Bytes still buffered go out on a best-effort basis; a file closed this way is not finished anyway.
    if (!failure_) {
        (void)empty_buffer();  // best effort, as above
    }
    ::close(fd_);
}

base::Status BufferedFileSink::put(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> offset) {
    if (const std::error_code error =
            offset ? base::write_all_at(fd_, bytes, *offset) : base::write_all(fd_, bytes)) {
        failure_ = base::app_error_from_io(error);
        return base::fail(*failure_);
    }
    // A patch covers bytes already counted, so only an append moves the count.
    if (!offset) {
        written_ += bytes.size();
    }
    return {};
}

base::Status BufferedFileSink::empty_buffer() {
    if (buffer_.empty()) {
        return {};
    }
    auto written = put(buffer_, std::nullopt);
    // Cleared after a failed write too; the stored failure keeps later calls from using the
    // buffer.
    buffer_.clear();
    return written;
}

base::Status BufferedFileSink::write(std::span<const std::uint8_t> bytes) {
    if (failure_) {
        return base::fail(*failure_);
    }
    // With a capacity of 8192 and 8000 bytes buffered, 500 more first push out the 8000 and are
    // then buffered. A piece of 9000 goes straight to the file, after the older bytes so that the
    // order holds.
    if (buffer_.size() + bytes.size() > capacity_) {
        TRY(empty_buffer());
        if (bytes.size() >= capacity_) {
            return put(bytes, std::nullopt);
        }
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

base::Status BufferedFileSink::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (failure_) {
        return base::fail(*failure_);
    }
    if (offset > position() || bytes.size() > position() - offset) {
        // A bad range is the caller's error and leaves failure_ unset, so the sink stays usable.
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    // The range may still lie in the buffer, and writing that out later would overwrite the patch.
    TRY(empty_buffer());
    return put(bytes, offset);
}

base::Status BufferedFileSink::flush() {
    if (failure_) {
        return base::fail(*failure_);
    }
    TRY(empty_buffer());
    if (::fsync(fd_) != 0) {
        failure_ = base::app_error_from_errno(errno);
        return base::fail(*failure_);
    }
    return {};
}

}  // namespace quorvale::audio::mp4
