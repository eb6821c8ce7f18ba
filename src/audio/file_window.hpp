#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace quorvale::audio {

// Reads an open file through one reused buffer: a request that lies in the bytes read last is answered
// from them, and one that lies past them reads a whole window from there, so that walking a file forwards
// costs one large read per window and no fresh memory. A request behind the window reads only its own
// bytes, which bounds what a file laid out backwards costs. Not thread-safe.
class FileWindow {
public:
    static constexpr std::size_t default_window = std::size_t{1} << 20;

    // The descriptor must stay open while the window is used.
    FileWindow(int fd, std::uint64_t file_size, std::size_t window = default_window);

    // The `size` bytes at `offset`, valid until the next call. A file that ends first is Io "UnexpectedEof".
    base::Result<std::span<const std::uint8_t>> bytes_at(std::uint64_t offset, std::size_t size);
    // The same copied into `into`; large reads go straight into it.
    base::Status read_at(std::uint64_t offset, std::span<std::uint8_t> into);

private:
    int fd_;
    std::uint64_t file_size_;
    std::size_t window_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

}  // namespace quorvale::audio
