#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {

struct FolderEntry {
    std::string name;
    std::filesystem::path path;
    FileFacts facts;  // of the entry itself, never through a link
};

// The entries of a folder in the order the listing gives them. Entries whose facts cannot be read and
// names that are not valid UTF-8 are skipped. A folder that cannot be listed is an error ("NotFound"
// when it is missing).
base::Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// The names of a folder's entries that are folders and not links, in the order the listing gives them,
// told by the entry types the listing carries (each entry's facts are read only where the file system
// gives no type). Names that are not valid UTF-8 are skipped. A folder that cannot be listed is an error
// ("NotFound" when it is missing).
base::Result<std::vector<std::string>> list_subfolders(const std::filesystem::path& folder);

}  // namespace quorvale::storage
