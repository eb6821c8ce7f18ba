#include "audio/chunk_sink.hpp"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "audio/page_advice.hpp"
#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "storage/file_copy.hpp"

namespace quorvale::audio {
namespace {

// Makes the whole pages of a large block present in one call, rather than one fault per page as it is
// first written; kernels before 5.14 refuse, and the pages are then faulted in when written.
void populate_pages(std::uint8_t* at, std::size_t size) {
    advise_whole_pages(at, size, std::size_t{64} << 10, MADV_POPULATE_WRITE);
}

}  // namespace

base::Status ChunkSink::write(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) {
        std::memcpy(extend(bytes.size()).data(), bytes.data(), bytes.size());
    }
    return {};
}

base::Status ChunkSink::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    if (!bytes.empty()) {
        std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
    }
    return {};
}

std::span<std::uint8_t> ChunkSink::extend(std::size_t size) {
    const std::size_t start = bytes_.size();
    bytes_.resize(start + size);
    populate_pages(bytes_.data() + start, size);
    return std::span(bytes_).subspan(start);
}

base::Result<std::unique_ptr<ChunkFileSink>> ChunkFileSink::create(const std::filesystem::path& path) {
    // A new file in place of the old one rather than the old one truncated: ext4 starts writing a file that
    // was truncated and written again to the disk as soon as it is closed, a wait at every chunk.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return base::fail(base::app_error_from_errno(errno));
    }
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        return base::fail(base::app_error_from_errno(errno));
    }
    return std::make_unique<ChunkFileSink>(Key{}, std::move(fd));
}

base::Status ChunkFileSink::failed(base::AppError error) {
    failure_ = std::move(error);
    return base::fail(*failure_);
}

base::Status ChunkFileSink::usable() const {
    if (failure_) {
        return base::fail(*failure_);
    }
    if (!fd_) {
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    return {};
}

base::Status ChunkFileSink::append(std::span<const std::uint8_t> bytes) {
    if (const std::error_code error = base::write_all_at(fd_.get(), bytes, written_)) {
        return failed(base::app_error_from_io(error));
    }
    written_ += bytes.size();
    return {};
}

base::Status ChunkFileSink::empty_buffer() {
    if (buffer_.empty()) {
        return {};
    }
    TRY(append(buffer_));
    buffer_.clear();
    return {};
}

base::Status ChunkFileSink::write(std::span<const std::uint8_t> bytes) {
    TRY(usable());
    if (buffer_.size() + bytes.size() > buffer_size) {
        TRY(empty_buffer());
        if (bytes.size() >= buffer_size) {
            return append(bytes);
        }
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

base::Status ChunkFileSink::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    TRY(usable());
    if (offset > position() || bytes.size() > position() - offset) {
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    // What is still in the buffer is patched there; the rest is written over in the file.
    const std::size_t in_file =
        offset >= written_
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), written_ - offset));
    if (in_file > 0) {
        if (const std::error_code error = base::write_all_at(fd_.get(), bytes.first(in_file), offset)) {
            return failed(base::app_error_from_io(error));
        }
    }
    if (in_file < bytes.size()) {
        const auto rest = bytes.subspan(in_file);
        std::memcpy(buffer_.data() + (offset + in_file - written_), rest.data(), rest.size());
    }
    return {};
}

base::Status ChunkFileSink::flush() {
    TRY(usable());
    return empty_buffer();
}

base::Status ChunkFileSink::copy_from(int from, std::uint64_t offset, std::uint64_t length) {
    TRY(usable());
    TRY(empty_buffer());
    if (auto copied = storage::copy_file_bytes(from, offset, fd_.get(), written_, length); !copied) {
        return failed(copied.error());
    }
    written_ += length;
    return {};
}

base::Status ChunkFileSink::close() {
    TRY(usable());
    TRY(empty_buffer());
    if (const int error_number = fd_.close_checked(); error_number != 0) {
        return failed(base::app_error_from_errno(error_number));
    }
    return {};
}

}  // namespace quorvale::audio
