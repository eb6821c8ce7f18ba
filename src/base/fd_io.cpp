/*
 * Wraps the POSIX read and write calls so that callers see either progress or a std::error_code.
 * Each system call goes through retrying(), which hides EINTR, and a failure is taken from errno
 * by last_error(). The write functions and read_full_at loop over short counts, while read_to_end
 * and read_lines loop on read_some until it reports 0.
 */
#include "base/fd_io.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/failure.hpp"

namespace quorvale::base {
namespace {

// Call it right after the failed system call, since a later call may overwrite errno.
std::error_code last_error() {
    return {errno, std::system_category()};
}

// Runs one system call again while a signal interrupts it.
template <typename Call>
ssize_t retrying(Call call) {
    for (;;) {
        const ssize_t result = call();
        // errno means something only after a negative result; a successful call leaves an old
        // value in it.
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace

// Empty input makes no system call and returns the empty code, which means success.
std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = retrying([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (count < 0) {
            return last_error();
        }
        if (count == 0) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        // A short write is normal: if 4 of 10 bytes are taken, the next round offers the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

std::error_code write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t count =
            retrying([&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
        if (count < 0) {
            return last_error();
        }
        if (count == 0) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
        // The offset moves with the span: 4 bytes taken at offset 100 make the next write start at
        // 104.
        offset += static_cast<std::uint64_t>(count);
    }
    return {};
}

// An empty buffer also yields 0, which callers would take for the end of the file.
std::expected<std::size_t, std::error_code> read_some(int fd, std::span<char> into) {
    const ssize_t count = retrying([&] { return ::read(fd, into.data(), into.size()); });
    if (count < 0) {
        return fail(last_error());
    }
    return static_cast<std::size_t>(count);
}

std::expected<std::size_t, std::error_code> read_some_at(int fd, std::span<std::uint8_t> into,
                                                         std::uint64_t offset) {
    const ssize_t count =
        retrying([&] { return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset)); });
    if (count < 0) {
        return fail(last_error());
    }
    return static_cast<std::size_t>(count);
}

std::expected<std::size_t, std::error_code> read_full_at(int fd, std::span<std::uint8_t> into,
                                                         std::uint64_t offset) {
    std::size_t done = 0;
    while (done < into.size()) {
        // The loop condition keeps the subspan non-empty, so 0 can only mean the end. A failure
        // returns the error alone, without the count read so far.
        auto count = TRY(read_some_at(fd, into.subspan(done), offset + done));
        if (count == 0) {
            break;
        }
        done += count;
    }
    return done;
}

std::expected<std::string, std::error_code> read_to_end(int fd) {
    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        auto count = TRY(read_some(fd, buffer));
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer.data(), count);
    }
}

void read_lines(int fd, std::size_t longest, const std::function<void(std::string_view line)>& on_line) {
    std::array<char, 8192> buffer;
    std::string line;
    bool overlong = false;
    for (;;) {
        const auto count = read_some(fd, buffer);
        if (!count || *count == 0) {
            break;
        }
        std::string_view chunk(buffer.data(), *count);
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            if (!overlong) {
                // With longest 4, "abcdef\n" is handed over as "abcd". The subtraction cannot
                // wrap, because overlong is set as soon as the line reaches the limit.
                line.append(piece.substr(0, longest - line.size()));
                overlong = line.size() >= longest;
            }
            if (end == std::string_view::npos) {
                // The unfinished line and the overlong flag carry over to the next chunk.
                break;
            }
            // The view is valid only during the call, as the string is reused for the next line.
            on_line(line);
            line.clear();
            overlong = false;
            chunk.remove_prefix(end + 1);
        }
    }
    if (!line.empty()) {
        on_line(line);
    }
}

}  // namespace quorvale::base
