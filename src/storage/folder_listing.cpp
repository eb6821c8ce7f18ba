#include "storage/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

base::Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int error_number = errno;
        ::close(fd);
        return base::fail(base::app_error_from_errno(error_number));
    }
    std::vector<FolderEntry> entries;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return base::fail(base::app_error_from_errno(errno));
            }
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !text::is_valid_utf8(name)) {
            continue;
        }
        FolderEntry listed{std::string(name), folder / std::string(name), {}};
        auto facts = entry_facts(listed.path);
        if (!facts) {
            continue;
        }
        listed.facts = *facts;
        entries.push_back(std::move(listed));
    }
    return entries;
}

}  // namespace quorvale::storage
