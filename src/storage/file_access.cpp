/*
 * Looks at, reads, renames and writes files without following a link at the end of the path. Reads
 * share one path: open, take the facts from the open handle, refuse what is not a regular file,
 * then read under a byte cap; the public variants differ in the cap, the UTF-8 check and how a
 * failure is reported. Writes check the parent folder, open it, and fill a pending file there
 * before it takes the target's name. Functions returning bool or optional drop the reason for a
 * failure.
 */
#include "storage/file_access.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "storage/pending_file.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using base::fail;
using platform::UniqueFd;

// facts_from depends on these fields; one it starts to use must be asked for here too.
constexpr unsigned facts_mask = STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME;

// The system's usual read-ahead window: a file no larger is read in one request whatever it is advised.
constexpr std::uint64_t sequential_advice_size = 128 * 1024;

std::int64_t to_nanoseconds(const struct statx_timestamp& stamp) {
    return static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
}

// An entry that is not a file, folder or link, such as a socket, keeps the default type of
// FileFacts.
FileFacts facts_from(const struct statx& info) {
    FileFacts facts;
    const mode_t type = info.stx_mode & S_IFMT;
    if (type == S_IFREG) {
        facts.type = FileFacts::Type::file;
    } else if (type == S_IFDIR) {
        facts.type = FileFacts::Type::directory;
    } else if (type == S_IFLNK) {
        facts.type = FileFacts::Type::link;
    }
    facts.size = info.stx_size;
    // Not every file system records a birth time. stx_mask tells whether it was filled in; if not,
    // the modification time stands in for it.
    facts.creation_time =
        (info.stx_mask & STATX_BTIME) != 0 ? to_nanoseconds(info.stx_btime) : to_nanoseconds(info.stx_mtime);
    facts.modified_time = to_nanoseconds(info.stx_mtime);
    return facts;
}

// With AT_EMPTY_PATH and an empty name this describes dir_fd itself; otherwise name is looked up,
// from the current folder when dir_fd is AT_FDCWD.
base::Result<FileFacts> facts_at(int dir_fd, const char* name, int flags) {
    struct statx info {};
    if (::statx(dir_fd, name, flags, facts_mask, &info) != 0) {
        return fail(base::app_error_from_errno(errno));
    }
    return facts_from(info);
}

// Reads into `bytes` (replacing its content, reusing its room) until end of file or until `limit` bytes
// have arrived.
base::Status read_up_to_into(int fd, std::uint64_t limit, std::uint64_t size_hint, std::string& bytes) {
    // The room is read into before anything is kept from it, so it is not zeroed first.
    const auto grow_to = [&](std::uint64_t size) {
        bytes.resize_and_overwrite(static_cast<std::size_t>(size), [](char*, std::size_t n) { return n; });
    };
    std::size_t used = 0;
    // The hint may be wrong, as for files that report size 0, so the room starts at 4,096 bytes
    // and doubles when full, never past the limit. With limit 10,000 and hint 1 it goes 4,096,
    // 8,192, 10,000.
    grow_to(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(size_hint, 4096)));
    while (used < limit) {
        if (used == bytes.size()) {
            grow_to(std::min<std::uint64_t>(limit, std::uint64_t{bytes.size()} * 2));
        }
        const auto got = base::read_some(fd, std::span(bytes).subspan(used));
        if (!got) {
            // A failed read leaves no partial content behind in the caller's buffer.
            bytes.clear();
            return fail(base::app_error_from_io(got.error()));
        }
        if (*got == 0) {
            break;
        }
        used += *got;
    }
    // Until here the string's size is its room, not its content; this cuts it to the bytes that
    // arrived.
    bytes.resize(used);
    return {};
}

base::Result<std::string> read_up_to(int fd, std::uint64_t limit, std::uint64_t size_hint) {
    std::string bytes;
    if (auto read = read_up_to_into(fd, limit, size_hint, bytes); !read) {
        return fail(read.error());
    }
    return bytes;
}

}  // namespace

UniqueFd open_to_read_soon(const char* path) {
    // The kind of entry is not checked yet; regular_file_of does that once the handle is given to
    // read_bytes_capped_into.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd) {
        // A folder or a device takes the advice as nothing, or refuses it.
        (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
    }
    return fd;
}

namespace {

// The opened file's content under the cap, as `read_file_capped_into` reads it.
base::Status read_opened_capped_into(OpenedFile& opened, std::uint64_t cap, std::string& bytes,
                                     FileFacts* facts) {
    // Read from start to end: the system may read further ahead than it otherwise would; a file within its
    // usual window gains nothing from that, and is spared the call.
    if (opened.facts.size > sequential_advice_size) {
        (void)::posix_fadvise(opened.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // The facts are handed out before the size test, so a caller has them even when the file is
    // refused as too large.
    if (facts) {
        *facts = opened.facts;
    }
    if (opened.facts.size > cap) {
        return fail(base::io_refused(base::IoRefusal::TooLarge));
    }
    // One byte more than the cap is requested, to notice a file that grew after its facts were
    // taken: with cap 100, a file now 150 long yields 101 bytes and is refused. At UINT64_MAX the
    // addition would wrap to 0 and nothing would be read.
    const std::uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
    // The extra byte of room lets the read that reports end of file happen without growing: a file
    // of 5,000 bytes gets 5,001, and the second read returns 0.
    TRY(read_up_to_into(opened.fd.get(), limit, opened.facts.size + 1, bytes));
    // The buffer is not cleared on this refusal, so its content counts only when the status is
    // success.
    if (bytes.size() > cap) {
        return fail(base::io_refused(base::IoRefusal::TooLarge));
    }
    return {};
}

// A handle opened without following a final link, as a regular file; refused as `open_regular_file` refuses.
base::Result<OpenedFile> regular_file_of(UniqueFd fd) {
    // The facts come from the handle, not the path, so they describe the file that will be read
    // even if the name is given to another one meanwhile.
    auto facts = facts_at(fd.get(), "", AT_EMPTY_PATH);
    if (!facts) {
        return fail(facts.error());
    }
    if (!facts->is_plain_file()) {
        return fail(base::io_refused(base::IoRefusal::NotRegular));
    }
    return OpenedFile{std::move(fd), *facts};
}

}  // namespace

base::Status read_file_capped_into(const fs::path& path, std::uint64_t cap, std::string& bytes,
                                   FileFacts* facts) {
    auto opened = open_regular_file(path);
    if (!opened) {
        return fail(opened.error());
    }
    return read_opened_capped_into(*opened, cap, bytes, facts);
}

bool read_bytes_capped_into(UniqueFd opened_soon, std::string& bytes, FileFacts& facts) {
    auto opened = regular_file_of(std::move(opened_soon));
    // facts is set once the handle proves to be a regular file, even if the read then fails.
    return opened && read_opened_capped_into(*opened, document_cap, bytes, &facts).has_value();
}

namespace {

bool is_dot_name(const fs::path& name) {
    return name == "." || name == "..";
}

}  // namespace

bool is_not_found(const base::AppError& error) {
    return error.io_kind() == base::IoErrorKind::NotFound;
}

base::Result<FileFacts> entry_facts(const fs::path& path) {
    // AT_NO_AUTOMOUNT keeps a mere look from mounting a file system at that place.
    return facts_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
}

bool entry_exists(const fs::path& path) {
    // A link whose target is gone still exists here, and an entry that cannot be looked at for
    // whatever reason counts as absent.
    return entry_facts(path).has_value();
}

bool is_plain_file(const fs::path& path) {
    return is_plain_file(path.c_str());
}

bool is_plain_file(const char* path) {
    const auto facts = facts_at(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
    return facts && facts->is_plain_file();
}

bool is_real_folder(const fs::path& path) {
    const auto facts = entry_facts(path);
    return facts && facts->is_real_folder();
}

bool is_link(const fs::path& path) {
    const auto facts = entry_facts(path);
    return facts && facts->is_link();
}

base::Result<OpenedFile> open_regular_file(const fs::path& path) {
    // O_NONBLOCK keeps a FIFO from hanging the open; it changes nothing for a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        // O_NOFOLLOW reports a final link as ELOOP.
        if (errno == ELOOP) {
            // A link gets the same refusal as a folder or a device does in regular_file_of.
            return fail(base::io_refused(base::IoRefusal::NotRegular));
        }
        return fail(base::app_error_from_errno(errno));
    }
    return regular_file_of(std::move(fd));
}

base::Status read_exact_at(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    const auto got = base::read_full_at(fd, bytes, offset);
    if (!got) {
        return fail(base::app_error_from_io(got.error()));
    }
    // A short read is a failure, so success means that the whole span was filled.
    if (*got < bytes.size()) {
        return fail(base::app_error_from_io(base::IoErrorKind::UnexpectedEof));
    }
    return {};
}

base::Result<std::string> read_file_capped(const fs::path& path, std::uint64_t cap) {
    std::string bytes;
    if (auto read = read_file_capped_into(path, cap, bytes); !read) {
        return fail(read.error());
    }
    return bytes;
}

base::Result<std::string> read_file_prefix(const fs::path& path, std::size_t limit) {
    auto opened = open_regular_file(path);
    if (!opened) {
        return fail(opened.error());
    }
    // A longer file is cut at the limit without an error. The size is only a hint that the limit
    // bounds, so a huge file does not cost a huge buffer.
    return read_up_to(opened->fd.get(), limit, opened->facts.size);
}

std::optional<std::string> read_text_capped(const fs::path& path) {
    std::string text;
    if (!read_text_capped_into(path, text)) {
        return std::nullopt;
    }
    return text;
}

bool read_text_capped_into(const fs::path& path, std::string& text) {
    // The order matters: the text is checked only after a successful read. On false the string may
    // hold rejected bytes.
    return read_bytes_capped_into(path, text) && text::is_valid_utf8(text);
}

bool read_bytes_capped_into(const fs::path& path, std::string& bytes) {
    return read_file_capped_into(path, document_cap, bytes).has_value();
}

bool read_bytes_capped_into(const fs::path& path, std::string& bytes, FileFacts& facts) {
    return read_file_capped_into(path, document_cap, bytes, &facts).has_value();
}

bool read_text_capped_into(const fs::path& path, std::string& text, FileFacts& facts) {
    return read_file_capped_into(path, document_cap, text, &facts) && text::is_valid_utf8(text);
}

base::Status rename_no_replace(const fs::path& from, const fs::path& to, bool case_change) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // The second rename below may overwrite errno, and the last return must report the first
    // failure.
    const int error_number = errno;
    // When only the case of a name changes, a file system that ignores case finds the entry itself
    // under the new name and answers EEXIST. EINVAL and ENOSYS can mean that the file system or
    // kernel does not know the flag.
    if ((error_number == EEXIST && case_change) || error_number == EINVAL || error_number == ENOSYS) {
        if (::rename(from.c_str(), to.c_str()) == 0) {
            return {};
        }
        return fail(base::app_error_from_errno(errno));
    }
    return fail(base::app_error_from_errno(error_number));
}

fs::path atomic_temp_path(const fs::path& path) {
    // "notes.md" becomes ".notes.md.tmp" in the same folder. Ill-formed UTF-8 is replaced in this
    // name only; the target keeps its own bytes.
    return path.parent_path() / ("." + text::utf8_lossy(path.filename().native()) + ".tmp");
}

base::Status write_atomic(const fs::path& path, std::string_view bytes, fs::perms mode) {
    const fs::path parent = path.parent_path();
    const fs::path name = path.filename();
    // A path without a folder part, such as "notes.md", has an empty parent, and one ending in '/'
    // has an empty file name; both are refused.
    if (parent.empty() || name.empty() || is_dot_name(name)) {
        return fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    const auto parent_facts = entry_facts(parent);
    if (!parent_facts) {
        return fail(parent_facts.error());
    }
    if (parent_facts->is_link()) {
        return fail(base::io_refused(base::IoRefusal::Symlink));
    }
    // Everything below works relative to this handle, so the folder checked is the folder written.
    auto folder = open_folder(parent, false);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    // The pending file takes over the folder handle, so the temporary path is reduced to its bare
    // name.
    auto file = PendingFile::start(std::move(*folder), atomic_temp_path(path).filename().native(),
                                   static_cast<mode_t>(mode));
    if (!file) {
        return fail(std::move(file.error()));
    }
    // A failed write returns here, before replace is asked to give the content the target's name.
    TRY(file->write(bytes));
    return file->replace(name.native());
}

// Shortens verbatim Windows paths for display: "\\?\UNC\server\share" becomes "\\server\share" and
// "\\?\C:\data" becomes "C:\data". Other text, ill-formed UTF-8 included, comes back unchanged.
std::string windows_display_path(std::string_view text) {
    if (!text::is_valid_utf8(text)) {
        return std::string(text);
    }
    constexpr std::string_view unc_prefix = R"(\\?\UNC\)";
    constexpr std::string_view verbatim_prefix = R"(\\?\)";
    if (text.starts_with(unc_prefix)) {
        return R"(\\)" + std::string(text.substr(unc_prefix.size()));
    }
    // The prefix has four characters, so a length of 6 guarantees the letter at index 4 and the
    // colon at index 5.
    if (text.starts_with(verbatim_prefix) && text.size() >= 6) {
        const char letter = text[4];
        const bool ascii_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
        if (ascii_letter && text[5] == ':') {
            return std::string(text.substr(verbatim_prefix.size()));
        }
    }
    return std::string(text);
}

fs::path display_path(const fs::path& path) {
    return path;
}

// Climbs to the nearest ancestor that exists, resolves that, and puts the missing names back. If
// "/data" links to "/mnt/d" and holds no "new", then "/data/new/sub" becomes "/mnt/d/new/sub".
fs::path canonical_folder_path(const fs::path& path) {
    fs::path current = path;
    // A trailing separator names the same folder as the path without it.
    if (current.filename().empty() && current.has_relative_path()) {
        // The root has no relative path and so does not get here; "/data/" becomes "/data".
        current = current.parent_path();
    }
    std::vector<fs::path> missing;
    while (true) {
        if (entry_exists(current)) {
            std::error_code error;
            fs::path result = fs::canonical(current, error);
            // A link without a target passes entry_exists but cannot be resolved; its path is then
            // used as it stands.
            result = error ? current : display_path(result);
            // The names were collected from the deepest upwards, so they are put back in reverse.
            for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
                result /= *name;
            }
            return result;
        }
        // Nothing is left to climb to, as with a relative path whose first name does not exist;
        // the caller's path is returned untouched. Without this test the loop would not end.
        if (current.filename().empty() || !current.has_parent_path() || current.parent_path() == current) {
            return path;
        }
        missing.push_back(current.filename());
        current = current.parent_path();
    }
}

}  // namespace quorvale::storage
