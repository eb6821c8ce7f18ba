/*
 * Writes a file so that it is complete and flushed before it is put in place. A PendingFile holds
 * the open folder, a name in it and the open file, and the calls on names go through the folder's
 * descriptor, so renaming or moving the folder meanwhile does no harm. Bytes go in through write;
 * then replace, add_as or keep runs finish and settles the name. The owned_ flag records whether
 * the destructor still has to remove name_, so an error at any step leaves the cleanup to it.
 */
#include "storage/pending_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/failure.hpp"
#include "base/fd_io.hpp"

namespace quorvale::storage {
namespace {

using platform::UniqueFd;

base::Result<UniqueFd> create_file(int folder, const std::string& name, mode_t mode) {
    // O_EXCL makes the open fail when anything has the name, even a dangling link, so the
    // descriptor always belongs to a file created here.
    UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) {
        return base::fail(base::app_error_from_errno(errno));
    }
    return file;
}

}  // namespace

base::Result<UniqueFd> open_folder(const std::filesystem::path& folder, bool follow_link) {
    // An empty path means the current folder, which suits the parent path of a bare file name.
    const char* path = folder.empty() ? "." : folder.c_str();
    UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW)));
    if (!fd) {
        // Saved at once, because the lstat below may overwrite errno.
        const int error = errno;
        // With O_DIRECTORY, O_NOFOLLOW reports a final link as ENOTDIR (or ELOOP).
        struct stat entry {};
        if (!follow_link && (error == ELOOP || error == ENOTDIR) && ::lstat(path, &entry) == 0 &&
            S_ISLNK(entry.st_mode)) {
            return base::fail(base::io_refused(base::IoRefusal::Symlink));
        }
        return base::fail(base::app_error_from_errno(error));
    }
    return fd;
}

base::Result<PendingFile> PendingFile::start(UniqueFd folder, std::string temp_name, mode_t mode) {
    ::unlinkat(folder.get(), temp_name.c_str(), 0);
    // The result of the removal is ignored: a missing leftover is fine, and one that could not be
    // removed makes the exclusive create fail.
    return start_new(std::move(folder), std::move(temp_name), mode);
}

base::Result<PendingFile> PendingFile::resume(UniqueFd folder, std::string temp_name) {
    UniqueFd file(::openat(folder.get(), temp_name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        return base::fail(base::app_error_from_errno(errno));
    }
    struct stat facts {};
    // The check runs on the open descriptor, so it concerns the very file that will be written,
    // whatever happens to the name.
    if (::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    // A resumed file is owned like a new one: dropping it before replace or keep also removes the
    // bytes that were there before.
    return PendingFile(std::move(folder), std::move(temp_name), std::move(file));
}

base::Result<PendingFile> PendingFile::start_new(UniqueFd folder, std::string name, mode_t mode) {
    // The file is created before folder and name are moved from, since create_file needs both.
    auto file = TRY(create_file(folder.get(), name, mode));
    return PendingFile(std::move(folder), std::move(name), std::move(file));
}

PendingFile::PendingFile(UniqueFd folder, std::string name, UniqueFd file)
    : folder_(std::move(folder)), name_(std::move(name)), file_(std::move(file)) {}

// The source gives up ownership; otherwise its destructor could remove the file that the new
// object is still writing.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      owned_(std::exchange(other.owned_, false)) {}

PendingFile::~PendingFile() {
    file_.reset();
    if (owned_ && folder_) {
        ::unlinkat(folder_.get(), name_.c_str(), 0);
    }
}

base::Status PendingFile::write(std::string_view bytes) {
    if (const std::error_code error = base::write_all(file_.get(), bytes)) {
        return base::fail(base::app_error_from_io(error));
    }
    return {};
}

base::Status PendingFile::finish() {
    // A closed file counts as finished, so the caller may run finish early and still call replace,
    // add_as or keep afterwards.
    if (!file_) {
        return {};
    }
    // Closing does not force data to the disk, so the flush comes first, while the descriptor is
    // still open. Without it a crash could leave the final name on an incomplete file.
    if (::fsync(file_.get()) != 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    if (const int error = file_.close_checked(); error != 0) {
        return base::fail(base::app_error_from_errno(error));
    }
    return {};
}

base::Status PendingFile::replace(const std::string& name) {
    TRY(finish());
    if (::renameat(folder_.get(), name_.c_str(), folder_.get(), name.c_str()) != 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // The temporary name is gone after the rename, so the destructor must not unlink it: a newer
    // file could have taken that name.
    owned_ = false;
    flush_folder();
    return {};
}

base::Status PendingFile::add_as(const std::string& name) {
    TRY(finish());
    // Unlike a rename, linkat fails when the target exists, so testing for the name and taking it
    // are one step.
    if (::linkat(folder_.get(), name_.c_str(), folder_.get(), name.c_str(), 0) != 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    flush_folder();
    return {};  // the destructor removes the temporary name
}

base::Status PendingFile::keep() {
    TRY(finish());
    // Here name_ is the final name, and without this the destructor would delete the finished
    // file.
    owned_ = false;
    flush_folder();
    return {};
}

void PendingFile::flush_folder() const {
    // The target is in place already, so a folder that cannot be flushed changes nothing else.
    ::fsync(folder_.get());
}

}  // namespace quorvale::storage
