#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quorvale::storage {

// The names of a folder's entries that are folders and not links, in the order the listing gives them,
// told by the entry types the listing carries (each entry's facts are read only where the file system
// gives no type). Names that are not valid UTF-8 are skipped. A folder that cannot be listed is an error
// ("NotFound" when it is missing).
base::Result<std::vector<std::string>> list_subfolders(const std::filesystem::path& folder);

}  // namespace quorvale::storage
