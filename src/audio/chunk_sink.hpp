#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_chunk.hpp"
#include "audio/mp4/byte_sink.hpp"
#include "platform/unique_fd.hpp"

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

// Where a chunk file is written on disk: the boxes through a write buffer, and long runs of sample bytes
// copied from the source file inside the kernel, never through this process's memory. Bytes reach the
// file but are not synced to the disk: a chunk can be cut again from its recording, which is what is kept.
// After a failed write the sink stays failed, for the file's content is then unknown.
class ChunkFileSink final : public mp4::ByteSink {
public:
    static constexpr std::size_t buffer_size = std::size_t{128} << 10;

    // Creates the file, in place of whatever file or link was at the path (a link's target stays as it was).
    // Failures are Io errors.
    static base::Result<std::unique_ptr<ChunkFileSink>> create(const std::filesystem::path& path);

    base::Status write(std::span<const std::uint8_t> bytes) override;
    base::Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    // Writes the buffer out.
    base::Status flush() override;
    std::uint64_t position() const override { return written_ + buffer_.size(); }

    // Appends `length` bytes of the open file `from`, starting at `offset`.
    base::Status copy_from(int from, std::uint64_t offset, std::uint64_t length);
    // Writes the buffer out and closes the file, with close's own failure.
    base::Status close();

private:
    // Only create() makes one: it holds the key.
    struct Key {
        explicit Key() = default;
    };

public:
    ChunkFileSink(Key, platform::UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(buffer_size); }

private:
    base::Status failed(base::AppError error);
    base::Status usable() const;
    // Writes `bytes` at the end of what reached the file.
    base::Status append(std::span<const std::uint8_t> bytes);
    base::Status empty_buffer();

    platform::UniqueFd fd_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    std::optional<base::AppError> failure_;
};

}  // namespace quorvale::audio
