#include "storage/file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {
namespace {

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
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                return errno;
            }
            in_kernel = false;
            buffer.resize(1 << 20);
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

}  // namespace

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
