/*
 * Writes a list of archive entries below one folder, working from open folder descriptors rather
 * than full paths. unpack_tree opens the root and handles the entries in list order; for each one,
 * write_entry asks open_parent for the folder that will hold it and creates the last path part
 * there. The first failure stops the work and leaves what was already written. One flush after the
 * last entry covers the whole tree, and success is reported only once it has returned.
 */
#include "net/update/tree_unpack.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "base/io_error_kind.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::net::update {
namespace {

using platform::UniqueFd;

constexpr mode_t folder_mode = 0755;

ServiceError unpack_failed(std::string_view path, int error_number) {
    return {fmt::format("the update could not be unpacked at {} ({})", path,
                        base::io_error_kind_name(base::io_error_kind_from_errno(error_number)))};
}

UniqueFd open_folder(int parent, const char* name) {
    return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens (making when missing) each folder of the path's parent; the last part is returned in `leaf`.
ServiceResult<UniqueFd> open_parent(int root, const std::string& path, std::string& leaf) {
    // A duplicate, so that replacing or closing folder on the way down leaves the caller's root
    // open for the next entry.
    UniqueFd folder(::dup(root));
    if (!folder) {
        return base::fail(unpack_failed(path, errno));
    }
    std::string_view rest = path;
    while (true) {
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            leaf = std::string(rest);
            return folder;
        }
        const std::string part(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
        // An existing name is accepted here because the open below decides: if "lib" is a link,
        // "lib/x" gets EEXIST from mkdirat and then fails on O_NOFOLLOW.
        if (::mkdirat(folder.get(), part.c_str(), folder_mode) != 0 && errno != EEXIST) {
            return base::fail(unpack_failed(path, errno));
        }
        UniqueFd next = open_folder(folder.get(), part.c_str());
        if (!next) {
            return base::fail(unpack_failed(path, errno));
        }
        folder = std::move(next);
    }
}

ServiceResult<void> write_entry(int root, const TarEntry& entry) {
    std::string leaf;
    auto parent = TRY(open_parent(root, entry.path, leaf));
    // The number is only borrowed, so parent has to live until the entry is written.
    const int folder = parent.get();
    switch (entry.type) {
        case TarEntry::Type::directory: {
            // The owner's bits are added so that later entries can be created inside: 0555 becomes
            // 0755.
            if (::mkdirat(folder, leaf.c_str(), entry.mode | 0700) == 0) {
                return {};
            }
            // Saved at once, since opening the folder below may overwrite errno.
            const int error = errno;
            // A folder may be listed after its contents made it; it must still be a real folder.
            if (error != EEXIST || !open_folder(folder, leaf.c_str())) {
                return base::fail(unpack_failed(entry.path, error));
            }
            return {};
        }
        case TarEntry::Type::symlink:
            if (::symlinkat(entry.link_target.c_str(), folder, leaf.c_str()) != 0) {
                return base::fail(unpack_failed(entry.path, errno));
            }
            return {};
        case TarEntry::Type::file: {
            // O_EXCL makes a second file entry for the same path fail instead of overwriting the
            // first.
            UniqueFd file(::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   entry.mode | 0600));
            if (!file) {
                return base::fail(unpack_failed(entry.path, errno));
            }
            const std::string_view bytes(reinterpret_cast<const char*>(entry.content.data()),
                                         entry.content.size());
            if (const std::error_code error = base::write_all(file.get(), bytes)) {
                return base::fail(unpack_failed(entry.path, error.value()));
            }
            // The umask must not take the execute bits of the program away.
            if (::fchmod(file.get(), entry.mode | 0600) != 0) {
                return base::fail(unpack_failed(entry.path, errno));
            }
            // A write error may show up only at close, so the result of closing counts as part of
            // writing the file.
            if (const int error = file.close_checked(); error != 0) {
                return base::fail(unpack_failed(entry.path, error));
            }
            return {};
        }
    }
    return {};
}

}  // namespace

ServiceResult<void> unpack_tree(const std::vector<TarEntry>& entries, const std::filesystem::path& root) {
    const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        return base::fail(unpack_failed(root.string(), errno));
    }
    for (const TarEntry& entry : entries) {
        if (ServiceResult<void> written = write_entry(folder.get(), entry); !written) {
            return written;
        }
    }
    // Flushes the file system that holds root in one call, instead of syncing each file and folder
    // on its own.
    if (::syncfs(folder.get()) != 0) {
        return base::fail(unpack_failed(root.string(), errno));
    }
    return {};
}

}  // namespace quorvale::net::update
