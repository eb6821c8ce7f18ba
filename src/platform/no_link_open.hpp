#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace quorvale::platform {

// Opens an absolute path for reading one folder at a time from the root, following no symbolic link in
// any part of it: a link anywhere gives ELOOP or ENOTDIR. What the descriptor names is then fixed,
// whatever the path comes to name after.
std::expected<UniqueFd, std::error_code> open_without_links(const std::filesystem::path& absolute);

}  // namespace quorvale::platform
