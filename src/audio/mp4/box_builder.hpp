#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/mp4/types.hpp"

namespace quorvale::audio::mp4 {

// Composes boxes in memory, big-endian, with sizes patched when a box is closed.
class BoxBuilder {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value);
    void u24(std::uint32_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void code(const FourCc& value);
    void raw(std::span<const std::uint8_t> bytes);
    void zeros(std::size_t count);

    // Starts a box (a full box with version and flags when given); returns what close() takes.
    std::size_t open(const FourCc& type);
    std::size_t open_full(const FourCc& type, std::uint8_t version, std::uint32_t flags);
    // Writes the size of the box begun at `start`; false when it does not fit 32 bits.
    bool close(std::size_t start);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvale::audio::mp4
