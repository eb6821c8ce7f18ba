#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace quorvale::storage {

// Accepts an absolute root, creates it with its missing parents and answers its canonical display form.
// A relative path is AppError::InvalidRoot "Root must be an absolute path".
base::Result<std::filesystem::path> prepare_root(const std::filesystem::path& path);

}  // namespace quorvale::storage
