#include "audio/chunk_sink.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "base/failure.hpp"

namespace quorvale::audio {
namespace {

// Makes the whole pages of a large block present in one call, rather than one fault per page as it is
// first written; a hint only, which kernels before 5.14 refuse.
void populate_pages(std::uint8_t* at, std::size_t size) {
    constexpr std::size_t smallest = std::size_t{64} << 10;
    if (size < smallest) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(at) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + size) / page * page;
    if (end > start) {
        // A hint: pages not populated now are faulted in when written.
        (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }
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
