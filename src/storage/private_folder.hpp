#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace quorvale::storage {

// Makes `folder` a folder that only this user can enter (mode 0700), creating its parents as needed.
// An existing folder with wider permissions is narrowed. A link is refused ("symlink"), and so is a
// folder of another user ("not_owner").
base::Status make_private_folder(const std::filesystem::path& folder);

}  // namespace quorvale::storage
