/*
 * Serves byte ranges of a file from one buffer that holds the bytes from start_ up to start_ +
 * length_. bytes_at refills it on a miss and read_at copies out of it, except for reads at least
 * as large as the window, which leave it untouched.
 */
#include "audio/file_window.hpp"

#include <algorithm>
#include <cstring>

#include "base/failure.hpp"
#include "storage/file_access.hpp"

namespace quorvale::audio {

FileWindow::FileWindow(int fd, std::uint64_t file_size, std::size_t window)
    : fd_(fd), file_size_(file_size), window_(std::max<std::size_t>(window, 1)) {}

base::Result<std::span<const std::uint8_t>> FileWindow::bytes_at(std::uint64_t offset, std::size_t size) {
    // Subtracting only after each comparison keeps the unsigned values from wrapping. With start_
    // 100 and length_ 50, 30 bytes at 120 are a hit and 31 are not.
    if (offset >= start_ && offset - start_ <= length_ && size <= length_ - (offset - start_)) {
        return std::span<const std::uint8_t>(buffer_).subspan(static_cast<std::size_t>(offset - start_),
                                                              size);
    }
    std::size_t length = size;
    if (offset >= start_) {
        const std::uint64_t rest = offset < file_size_ ? file_size_ - offset : 0;
        // Past the end of the file rest is 0, so length stays at size and the read fails instead
        // of giving fewer bytes.
        length = std::max(size, static_cast<std::size_t>(std::min<std::uint64_t>(rest, window_)));
    }
    if (buffer_.size() < length) {
        buffer_.resize(length);
    }
    // A failed read leaves nothing behind to answer from.
    length_ = 0;
    TRY(storage::read_exact_at(fd_, offset, std::span(buffer_).first(length)));
    start_ = offset;
    length_ = length;
    return std::span<const std::uint8_t>(buffer_).first(size);
}

base::Status FileWindow::read_at(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (into.empty()) {
        return {};
    }
    if (into.size() >= window_) {
        return storage::read_exact_at(fd_, offset, into);
    }
    auto bytes = TRY(bytes_at(offset, into.size()));
    std::memcpy(into.data(), bytes.data(), bytes.size());
    return {};
}

}  // namespace quorvale::audio
