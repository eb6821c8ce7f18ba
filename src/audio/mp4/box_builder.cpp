/*
 * Appends big-endian fields to one growing byte buffer and nests boxes in it. open writes a
 * placeholder size and returns the box's offset; the contents follow, and close measures from that
 * offset to the buffer's end. Inner boxes therefore have to be closed before anything that lies
 * outside them is appended.
 */
#include "audio/mp4/box_builder.hpp"

#include <array>
#include <limits>

namespace quorvale::audio::mp4 {

void BoxBuilder::u16(std::uint16_t value) {
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value)};
    raw(bytes);
}

// The top 8 bits are dropped: 0x01020304 is written as 02 03 04.
void BoxBuilder::u24(std::uint32_t value) {
    const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value)};
    raw(bytes);
}

void BoxBuilder::u32(std::uint32_t value) {
    const std::array<std::uint8_t, 4> bytes{
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    raw(bytes);
}

void BoxBuilder::u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value >> 32));
    u32(static_cast<std::uint32_t>(value));
}

void BoxBuilder::code(const FourCc& value) {
    for (char c : value) {
        u8(static_cast<std::uint8_t>(c));
    }
}

void BoxBuilder::raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void BoxBuilder::zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
}

// An offset rather than a pointer, because the vector may reallocate as contents are added.
std::size_t BoxBuilder::open(const FourCc& type) {
    const std::size_t start = bytes_.size();
    u32(0);
    code(type);
    return start;
}

std::size_t BoxBuilder::open_full(const FourCc& type, std::uint8_t version, std::uint32_t flags) {
    const std::size_t start = open(type);
    u8(version);
    u24(flags);
    return start;
}

// The size includes the 8 header bytes: a box begun at 100 in a buffer now 120 long gets 20,
// written 00 00 00 14. On false the placeholder stays 0.
bool BoxBuilder::close(std::size_t start) {
    const std::size_t size = bytes_.size() - start;
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    bytes_[start] = static_cast<std::uint8_t>(size >> 24);
    bytes_[start + 1] = static_cast<std::uint8_t>(size >> 16);
    bytes_[start + 2] = static_cast<std::uint8_t>(size >> 8);
    bytes_[start + 3] = static_cast<std::uint8_t>(size);
    return true;
}

}  // namespace quorvale::audio::mp4
