#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace quorvale::audio::mp4 {

// Where the box writer puts a file: appended bytes, plus patches over bytes already written.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual base::Status write(std::span<const std::uint8_t> bytes) = 0;
    // Overwrites bytes that were written before; the range must lie below position().
    virtual base::Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Makes every written byte durable in the target.
    virtual base::Status flush() = 0;
    // The number of bytes written so far.
    virtual std::uint64_t position() const = 0;
};

// A sink into a growable memory buffer.
class MemorySink final : public ByteSink {
public:
    MemorySink() = default;
    // Room for `expected_size` bytes up front, so that writing them never moves the buffer.
    explicit MemorySink(std::size_t expected_size) { bytes_.reserve(expected_size); }

    base::Status write(std::span<const std::uint8_t> bytes) override;
    base::Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    base::Status flush() override { return {}; }
    std::uint64_t position() const override { return bytes_.size(); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take_bytes() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvale::audio::mp4
