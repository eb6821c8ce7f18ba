#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvale::base {

// Reads and writes on a POSIX descriptor that go on after a signal interrupts them (EINTR). Failures are
// the system's error codes.

// Writes every byte. A write that takes nothing without an error would repeat forever; it is reported as
// a full device.
std::error_code write_all(int fd, std::string_view bytes);
inline std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Writes every byte at `offset` (pwrite), leaving the descriptor's own offset alone.
std::error_code write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// One read into `into`: how many bytes arrived, 0 at the end of the file.
std::expected<std::size_t, std::error_code> read_some(int fd, std::span<char> into);

// One read at `offset` (pread): how many bytes arrived, 0 at or past the end of the file.
std::expected<std::size_t, std::error_code> read_some_at(int fd, std::span<std::uint8_t> into,
                                                         std::uint64_t offset);

// Fills `into` from `offset` unless the file ends first: how many bytes arrived (into.size() unless it
// ended).
std::expected<std::size_t, std::error_code> read_full_at(int fd, std::span<std::uint8_t> into,
                                                         std::uint64_t offset);

// Reads the descriptor to its end.
std::expected<std::string, std::error_code> read_to_end(int fd);

// Reads the descriptor to its end a line at a time, handing each line without its "\n" to on_line. A line
// is kept only up to `longest` bytes, so a writer that never ends a line cannot fill the memory; a last line
// without a line break is handed over too. A read failure ends the reading like the end of the file.
void read_lines(int fd, std::size_t longest, const std::function<void(std::string_view line)>& on_line);

}  // namespace quorvale::base
