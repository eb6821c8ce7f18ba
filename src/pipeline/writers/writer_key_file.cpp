/*
 * Makes a random key and keeps it in a file for as long as its owner object lives. Ownership lies
 * in the stored path: a non-empty path means there is a file to remove, and moving or removing
 * empties it. System call failures while making the key or the file are returned as errors, while
 * failures to delete are ignored.
 */
#include "pipeline/writers/writer_key_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::pipeline {
namespace {

constexpr std::size_t key_bytes = 24;

// Atomic, so that runs on different threads of this process get different numbers.
std::atomic<std::uint64_t> key_file_counter{0};

}  // namespace

base::Result<std::string> make_writer_key() {
    std::array<unsigned char, key_bytes> bytes{};
    std::size_t filled = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked for, so the loop
    // goes on from what is already filled.
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(base::app_error_from_errno(errno));
        }
        filled += static_cast<std::size_t>(count);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // High half first: the byte 0xA7 becomes "a7".
        key.push_back(hex[byte >> 4]);
        key.push_back(hex[byte & 0x0F]);
    }
    return key;
}

std::string next_writer_key_file_name() {
    return fmt::format(".writer-key-{}-{}", ::getpid(), ++key_file_counter);
}

base::Result<WriterKeyFile> WriterKeyFile::create(const std::filesystem::path& folder, std::string_view key) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    const std::filesystem::path path = folder / next_writer_key_file_name();
    // Clears a file of the same name, which an earlier process with the same id may have left. The
    // error is not looked at, since the exclusive open below fails if the name is still taken.
    std::filesystem::remove(path, error);

    // O_EXCL insists on a new file, mode 0600 limits it to the owning user, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // From here the file is ours: a failure removes it again.
    WriterKeyFile file(path);
    if (const std::error_code written = base::write_all(fd.get(), key)) {
        return base::fail(base::app_error_from_io(written));
    }
    // Some write errors show only on close, so its result decides too.
    if (const int closed = fd.close_checked(); closed != 0) {
        return base::fail(base::app_error_from_errno(closed));
    }
    return file;
}

// The emptied source path keeps the destructor of the moved-from object from deleting the file.
WriterKeyFile::WriterKeyFile(WriterKeyFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

WriterKeyFile& WriterKeyFile::operator=(WriterKeyFile&& other) noexcept {
    // Without this check a self-assignment would delete the file it still stands for.
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

WriterKeyFile::~WriterKeyFile() {
    remove();
}

void WriterKeyFile::remove() {
    if (path_.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    // Makes a second call do nothing, so the destructor can follow an early removal.
    path_.clear();
}

}  // namespace quorvale::pipeline
