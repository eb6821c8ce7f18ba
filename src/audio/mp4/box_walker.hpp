#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "audio/mp4/types.hpp"
#include "base/error.hpp"

namespace quorvale::audio::mp4 {

// Fills `into` with the bytes at `offset` of what is walked, or fails.
using ReadAt = std::function<base::Status(std::uint64_t offset, std::span<std::uint8_t> into)>;

// Where one box lies in the region that holds it.
struct BoxHeader {
    FourCc type{};
    std::uint64_t offset = 0;       // of the box's first byte
    std::uint64_t header_size = 0;  // 8, or 16 with a 64-bit size
    std::uint64_t size = 0;         // header and payload

    std::uint64_t payload_offset() const { return offset + header_size; }
    std::uint64_t payload_size() const { return size - header_size; }
};

// Walks the boxes of a region one after the other. Each step reads one header of at most 16 bytes, never
// a payload, so a walk over a file costs a few bytes a box.
class BoxWalker {
public:
    // What a few bytes after the last box are: padding at the top level of a file, damage inside a box.
    enum class Tail { damage, padding };

    BoxWalker(ReadAt read_at, std::uint64_t region_size, Tail tail = Tail::damage);
    // The same over bytes in memory, which must outlive the walker.
    explicit BoxWalker(std::span<const std::uint8_t> bytes, Tail tail = Tail::damage);

    // The next box; none at the end of the region. A header that does not fit the region fails with
    // AudioInvalid ("truncated box header", "box size out of range"); a failed read with its own error.
    base::Result<std::optional<BoxHeader>> next();
    // Whether next() answers none without reading.
    bool at_end() const;

private:
    ReadAt read_at_;
    std::uint64_t region_size_;
    std::uint64_t offset_ = 0;
    Tail tail_;
};

// The payload of a box found by walking `bytes`.
std::span<const std::uint8_t> payload_in(std::span<const std::uint8_t> bytes, const BoxHeader& box);

// Reads the payload of a box whole; the caller bounds its size first.
base::Result<std::vector<std::uint8_t>> read_payload(const ReadAt& read_at, const BoxHeader& box);

// The first box of the given type directly inside `container`; none when there is none.
base::Result<std::optional<std::span<const std::uint8_t>>> find_box(std::span<const std::uint8_t> container,
                                                                    const FourCc& type);

// The fields of a movie header ("mvhd") that the readers use. Versions other than 1 are read with the
// layout of version 0.
struct MovieHeader {
    std::uint8_t version = 0;
    std::uint64_t creation_time = 0;  // seconds since 1904-01-01 00:00:00 UTC
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
};

// None when the payload is too short for its version.
std::optional<MovieHeader> parse_movie_header(std::span<const std::uint8_t> payload);

}  // namespace quorvale::audio::mp4
