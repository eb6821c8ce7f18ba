#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::platform {

// The single local files the pages may load through the shell's asset scheme; empty at start, grown by
// the core at run time. Paths are kept and checked in canonical form, so ".." or a symbolic link cannot
// reach a file outside the scope.
//
// Threading: one mutex guards the set; any thread may allow or check.
class AssetScope {
public:
    // Admits one existing regular file.
    base::Status allow(const std::filesystem::path& file);
    bool allows(const std::filesystem::path& file) const { return admitted(file).has_value(); }
    // The admitted file's canonical path, as checked now; none when the scope does not hold it. What the
    // path names may change after the check: open it with open_admitted_file.
    std::optional<std::filesystem::path> admitted(const std::filesystem::path& file) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> files_;
};

// The file an asset-scheme path names: the percent-decoded path ("/home/a/b.png"), or none when it is
// malformed or relative.
std::optional<std::filesystem::path> asset_request_file(std::string_view request_path);

// The text the shell answers for a file outside the scope.
std::string asset_not_allowed(std::string_view path);

}  // namespace quorvale::platform
