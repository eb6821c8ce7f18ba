/*
 * Builds multipart/form-data bodies and the boundary strings that separate their parts. A caller
 * makes a boundary first, passes it to multipart_body, and must name that same string in its
 * Content-Type header. The only shared state is an atomic counter that sets boundaries apart when
 * the clock reads the same twice.
 */
#include "pipeline/transcription/multipart.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>

namespace quorvale::pipeline {
namespace {

std::atomic<std::uint64_t> boundary_counter{0};

}  // namespace

std::string multipart_boundary(unsigned __int128 nanos, std::uint64_t counter) {
    const auto lo = static_cast<std::uint64_t>(nanos);
    const auto hi = static_cast<std::uint64_t>(nanos >> 64);
    // The multiplier is odd, so different counters give different products modulo 2^64. With nanos
    // 1 and counter 1 the halves are 0000000000000001 and 9e3779b97f4a7c14.
    return fmt::format("quorvale-{:016x}{:016x}", hi ^ lo, lo ^ (counter * 0x9E3779B97F4A7C15ULL));
}

std::string multipart_boundary() {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const unsigned __int128 nanos =
        since_epoch.count() < 0 ? 0 : static_cast<unsigned __int128>(since_epoch.count());
    return multipart_boundary(nanos, boundary_counter.fetch_add(1));
}

std::optional<std::string> multipart_body(const std::vector<MultipartPart>& parts,
                                          std::string_view boundary) {
    std::size_t size = boundary.size() + 8;
    for (const MultipartPart& part : parts) {
        if (part.value.find(boundary) != std::string::npos) {
            return std::nullopt;
        }
        // Only a reservation: 128 covers the fixed header text with some room for a file name and
        // content type, and longer ones just make the string grow.
        size += part.value.size() + part.name.size() + boundary.size() + 128;
    }
    std::string body;
    body.reserve(size);
    for (const MultipartPart& part : parts) {
        body.append("--").append(boundary).append("\r\n");
        body.append("Content-Disposition: form-data; name=\"").append(part.name).append("\"");
        if (part.file_name) {
            body.append("; filename=\"").append(*part.file_name).append("\"");
        }
        body.append("\r\n");
        if (part.content_type) {
            body.append("Content-Type: ").append(*part.content_type).append("\r\n");
        }
        body.append("\r\n").append(part.value).append("\r\n");
    }
    body.append("--").append(boundary).append("--\r\n");
    return body;
}

}  // namespace quorvale::pipeline
