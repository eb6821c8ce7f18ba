#include "storage/file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {
namespace {

constexpr std::size_t copy_buffer_size = std::size_t{1} << 20;

// Whether copy_file_range failed only because these files or this kernel cannot copy in the kernel, so
// that reading and writing will do.
bool kernel_copy_refused(int error_number) {
    return error_number == EXDEV || error_number == ENOSYS || error_number == EINVAL ||
           error_number == EOPNOTSUPP;
}

// Copies from the current offsets to the end; 0 or an errno value.
int copy_contents(int from, int to) {
    // The kernel copies without a round trip through memory where the file systems allow it.
    bool in_kernel = true;
    std::vector<char> buffer;
    while (true) {
        if (in_kernel) {
            const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (copied > 0) {
                continue;
            }
            if (copied == 0) {
                return 0;
            }
            if (errno == EINTR) {
                continue;
            }
            if (!kernel_copy_refused(errno)) {
                return errno;
            }
            in_kernel = false;
            buffer.resize(copy_buffer_size);
        }
        const auto got = base::read_some(from, buffer);
        if (!got) {
            return got.error().value();
        }
        if (*got == 0) {
            return 0;
        }
        if (const std::error_code error = base::write_all(to, std::string_view(buffer.data(), *got))) {
            return error.value();
        }
    }
}

// The part of copy_file_bytes that the kernel would not copy, read and written through a buffer.
base::Status copy_through_memory(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                                 std::uint64_t length) {
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, copy_buffer_size)));
    while (length > 0) {
        const auto part =
            std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size())));
        TRY(read_exact_at(from, from_offset, part));
        if (const std::error_code error = base::write_all_at(to, part, to_offset)) {
            return base::fail(base::app_error_from_io(error));
        }
        from_offset += part.size();
        to_offset += part.size();
        length -= part.size();
    }
    return {};
}

}  // namespace

base::Status copy_file_bytes(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                             std::uint64_t length) {
    // The kernel moves the bytes from page cache to page cache, never through this process's memory.
    while (length > 0) {
        auto in = static_cast<off_t>(from_offset);
        auto out = static_cast<off_t>(to_offset);
        const ssize_t copied = ::copy_file_range(
            from, &in, to, &out, static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 30)), 0);
        if (copied > 0) {
            from_offset += static_cast<std::uint64_t>(copied);
            to_offset += static_cast<std::uint64_t>(copied);
            length -= static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied == 0) {
            return base::fail(base::app_error_from_io(base::IoErrorKind::UnexpectedEof));
        }
        if (errno == EINTR) {
            continue;
        }
        if (!kernel_copy_refused(errno)) {
            return base::fail(base::app_error_from_errno(errno));
        }
        return copy_through_memory(from, from_offset, to, to_offset, length);
    }
    return {};
}

base::Status copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    auto opened = TRY(open_regular_file(source));
    platform::UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) {
        return base::fail(base::app_error_from_errno(errno));
    }
    int error_number = copy_contents(opened.fd.get(), out.get());
    if (error_number == 0) {
        error_number = out.close_checked();
    }
    if (error_number != 0) {
        out.reset();
        ::unlink(target.c_str());
        return base::fail(base::app_error_from_errno(error_number));
    }
    return {};
}

}  // namespace quorvale::storage
