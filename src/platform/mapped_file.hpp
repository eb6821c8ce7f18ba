#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace quorvale::platform {

// A whole file mapped read-only into memory, unmapped when it goes. An empty file maps to no bytes. A file
// that someone cuts short while it is mapped ends the process (SIGBUS) when the lost part is read: map only
// in a process that may end that way.
class MappedFile {
public:
    static std::expected<MappedFile, std::error_code> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void unmap();

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quorvale::platform
