/*
 * Both listings share one walk that opens the folder, filters the names and hands each remaining
 * entry to a callback. The callback copies the name out, because the entry it is given is valid
 * only until the next read of the stream. A read error partway fails the whole call, so a partial
 * list is never returned.
 */
#include "storage/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "base/failure.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Calls `visit(entry)` for each entry but "." and "..", whose name is valid UTF-8, in the order the
// listing gives them.
template <typename Visit>
base::Status walk_listing(const std::filesystem::path& folder, Visit&& visit) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // On success the stream owns the descriptor and closedir closes it; on failure it still has to
    // be closed here.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        // Saved first, since close may overwrite errno.
        const int error_number = errno;
        ::close(fd);
        return base::fail(base::app_error_from_errno(error_number));
    }
    while (true) {
        // readdir returns null both at the end and on failure, and only errno tells them apart; a
        // value left by the previous visit would make a normal end look like an error.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return base::fail(base::app_error_from_errno(errno));
            }
            return {};
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && text::is_valid_utf8(name)) {
            visit(*entry);
        }
    }
}

bool is_subfolder(const std::filesystem::path& folder, const dirent& entry) {
    // A link to a folder arrives as DT_LNK and so gives false without a further lookup.
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    const auto facts = entry_facts(folder / entry.d_name);
    return facts && facts->is_real_folder();
}

}  // namespace

base::Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    std::vector<FolderEntry> entries;
    TRY(walk_listing(folder, [&](const dirent& entry) {
        FolderEntry listed{std::string(entry.d_name), folder / entry.d_name, {}};
        // An entry deleted since readdir returned it is dropped here instead of failing the
        // listing.
        if (auto facts = entry_facts(listed.path)) {
            listed.facts = *facts;
            entries.push_back(std::move(listed));
        }
    }));
    return entries;
}

base::Result<std::vector<std::string>> list_subfolders(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    TRY(walk_listing(folder, [&](const dirent& entry) {
        if (is_subfolder(folder, entry)) {
            names.emplace_back(entry.d_name);
        }
    }));
    return names;
}

}  // namespace quorvale::storage
