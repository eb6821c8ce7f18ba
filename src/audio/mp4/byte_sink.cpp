/*
 * Keeps the written file in a growing vector, where appends go to the end and patches overwrite
 * existing bytes without changing the length.
 */
#include "audio/mp4/byte_sink.hpp"

#include <algorithm>

namespace quorvale::audio::mp4 {

base::Status MemorySink::write(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

base::Status MemorySink::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Subtracting after the first test avoids the overflow of offset plus size.
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
}

}  // namespace quorvale::audio::mp4
