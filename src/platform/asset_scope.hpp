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
    bool allows(const std::filesystem::path& file) const;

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
