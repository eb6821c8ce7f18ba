#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio/mp4/byte_sink.hpp"

namespace quorvale::audio::mp4 {

// A sink into a file through a write buffer. After a failed write the sink stays failed: the file's
// content past the last flush is then unknown, so nothing more is written.
class BufferedFileSink final : public ByteSink {
public:
    static constexpr std::size_t default_buffer_size = 8192;

    // Creates or truncates the file (never through a link at the path). Errors are the converted
    // input/output errors.
    static base::Result<std::unique_ptr<BufferedFileSink>> create(
        const std::filesystem::path& path, std::size_t buffer_size = default_buffer_size);
    // Opens an existing file (never through a link) cut to its first `length` bytes, to write on behind
    // them. A file shorter than that fails with InvalidInput.
    static base::Result<std::unique_ptr<BufferedFileSink>> resume(
        const std::filesystem::path& path, std::uint64_t length,
        std::size_t buffer_size = default_buffer_size);
    ~BufferedFileSink() override;
    BufferedFileSink(const BufferedFileSink&) = delete;
    BufferedFileSink& operator=(const BufferedFileSink&) = delete;

    base::Status write(std::span<const std::uint8_t> bytes) override;
    base::Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    // Writes the buffer out and syncs the file to the disk.
    base::Status flush() override;
    std::uint64_t position() const override { return written_ + buffer_.size(); }

private:
    BufferedFileSink(int fd, std::size_t buffer_size, std::uint64_t written = 0);
    // Writes all the bytes: appended, or at `offset` when one is given.
    base::Status put(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> offset);
    base::Status empty_buffer();

    int fd_;
    std::size_t capacity_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    std::optional<base::AppError> failure_;
};

}  // namespace quorvale::audio::mp4
