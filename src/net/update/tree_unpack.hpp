#pragma once

#include <filesystem>
#include <vector>

#include "net/update/tar_reader.hpp"
#include "net/update/update_service.hpp"

namespace quorvale::net::update {

// Writes the entries into `root`, an existing empty folder, and flushes them to the disk. Every step opens
// the folders on the way without following links, so nothing is ever written outside `root`; an entry that
// is already there, or whose folder is a link, fails the unpack. On failure `root` may hold part of the
// tree: the caller removes it.
ServiceResult<void> unpack_tree(const std::vector<TarEntry>& entries, const std::filesystem::path& root);

}  // namespace quorvale::net::update
