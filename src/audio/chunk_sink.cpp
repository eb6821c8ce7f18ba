#include "audio/chunk_sink.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "audio/page_advice.hpp"
#include "base/failure.hpp"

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

}  // namespace quorvale::audio
