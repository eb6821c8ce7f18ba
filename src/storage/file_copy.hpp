#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace quorvale::storage {

// Copies a regular file byte for byte into a new file at `target`, which must not exist yet. The source
// is opened without following a final link ("not_regular" for a link, a folder or anything else); a
// partial target is removed again. Failures are Io errors.
base::Status copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quorvale::storage
