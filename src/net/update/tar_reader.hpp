#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/update/update_service.hpp"

namespace quorvale::net::update {

// One member of a tar archive that may be unpacked inside a folder.
struct TarEntry {
    enum class Type { file, directory, symlink };

    Type type = Type::file;
    std::string path;         // relative, components joined by "/", never "", ".", ".." or absolute
    std::string link_target;  // symlinks only; stays inside the folder (see safe_link_target)
    std::uint32_t mode = 0;   // permission bits, at most 0755
    std::span<const std::uint8_t> content;  // files only; points into the archive
};

// The members of a ustar, GNU or pax archive (the formats GNU tar and Python's tarfile write). Refused: an
// archive that is damaged or cut short, absolute paths, "..", hard links, devices and FIFOs, and symlinks
// that would lead out of the folder. The archive's own root entry ("./") is left out.
ServiceResult<std::vector<TarEntry>> read_tar(std::span<const std::uint8_t> archive);

// Whether a symlink at `link_path` with this target resolves inside the folder however the other links of
// the archive point: a relative target of leading ".." parts, no more than the link's own depth, followed
// by parts that only descend.
bool safe_link_target(std::string_view link_path, std::string_view target);

}  // namespace quorvale::net::update
