/*
 * Reads big-endian numbers and slices from a byte span, either at a given index or through a
 * cursor. The cursor's reads all go through skip(), the one place that moves the position or
 * records a failure. A failure is permanent, so a caller can read a row of fields and test ok()
 * once at the end.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/mp4/types.hpp"

namespace quorvale::audio::mp4 {

// Does no range check: the caller makes sure that four bytes exist from `at` on.
inline std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(bytes[at]) << 24) | (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 8) | static_cast<std::uint32_t>(bytes[at + 3]);
}

inline std::uint64_t be64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (static_cast<std::uint64_t>(be32(bytes, at)) << 32) | be32(bytes, at + 4);
}

// Sequential big-endian reads that turn into zeros once the bytes run out; ok() tells whether they did.
class Fields {
public:
    using Bytes = std::span<const std::uint8_t>;

    explicit Fields(Bytes bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t left() const { return ok_ ? bytes_.size() - at_ : 0; }
    Bytes rest() const { return ok_ ? bytes_.subspan(at_) : Bytes(); }

    bool skip(std::size_t count) {
        // at_ never passes the size, so the subtraction cannot wrap, while at_ + count could. A
        // failed skip leaves at_ where it was.
        if (!ok_ || count > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    std::uint64_t number(std::size_t width) {
        // Noted before skip() moves past the bytes to be read.
        const std::size_t start = at_;
        if (!skip(width)) {
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8) | bytes_[start + i];
        }
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u24() { return static_cast<std::uint32_t>(number(3)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }
    FourCc code() {
        FourCc value{};
        for (char& c : value) {
            c = static_cast<char>(u8());
        }
        return value;
    }
    // An empty result also comes from a count of 0, so only ok() tells a failure apart.
    Bytes take(std::size_t count) {
        const std::size_t start = at_;
        if (!skip(count)) {
            return {};
        }
        return bytes_.subspan(start, count);
    }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace quorvale::audio::mp4
