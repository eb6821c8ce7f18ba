#include "audio/chunk_sink.hpp"

#include <cstring>

#include "base/failure.hpp"

namespace quorvale::audio {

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
    return std::span(bytes_).subspan(start);
}

}  // namespace quorvale::audio
