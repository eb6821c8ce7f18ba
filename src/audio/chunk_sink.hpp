#pragma once

#include <cstdint>
#include <span>

#include "audio/audio_chunk.hpp"
#include "audio/mp4/byte_sink.hpp"

namespace quorvale::audio {

// Where a chunk file is written in memory: as a memory sink, but room for sample bytes can be taken
// unset, for them to be read straight into place.
class ChunkSink final : public mp4::ByteSink {
public:
    // Room for `expected_size` bytes up front, so that writing them never moves the buffer.
    explicit ChunkSink(std::size_t expected_size) { bytes_.reserve(expected_size); }
    // The same in a buffer that is reused: its pages are in memory already.
    ChunkSink(ChunkBytes reused, std::size_t expected_size) : bytes_(std::move(reused)) {
        bytes_.clear();
        bytes_.reserve(expected_size);
    }

    base::Status write(std::span<const std::uint8_t> bytes) override;
    base::Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    base::Status flush() override { return {}; }
    std::uint64_t position() const override { return bytes_.size(); }

    // Appends `size` unset bytes and gives them to be filled in; valid until the next write.
    std::span<std::uint8_t> extend(std::size_t size);
    ChunkBytes take_bytes() { return std::move(bytes_); }

private:
    ChunkBytes bytes_;
};

}  // namespace quorvale::audio
