/*
 * Lists the names of one folder's subfolders through the POSIX directory calls. A descriptor
 * opened on the folder becomes a stream, each entry is filtered by name and type, and a failure
 * ends the listing with an error rather than a partial list.
 */
#include "storage/subfolders.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "storage/file_access.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_subfolder(const std::filesystem::path& folder, const dirent& entry) {
    // A link has a type of its own, DT_LNK, so a link to a folder is refused here.
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    const auto facts = entry_facts(folder / entry.d_name);
    return facts && facts->is_real_folder();
}

}  // namespace

base::Result<std::vector<std::string>> list_subfolders(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        // The stream takes over `fd` only when fdopendir succeeds, so it must be closed here;
        // close may overwrite errno, which is therefore saved first.
        const int error_number = errno;
        ::close(fd);
        return base::fail(base::app_error_from_errno(error_number));
    }
    std::vector<std::string> names;
    while (true) {
        // A null entry means either the end or an error, and only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return base::fail(base::app_error_from_errno(errno));
            }
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !text::is_valid_utf8(name) || !is_subfolder(folder, *entry)) {
            continue;
        }
        names.emplace_back(name);
    }
    return names;
}

}  // namespace quorvale::storage
