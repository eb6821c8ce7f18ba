#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::platform {

// Bytes held in memory that the pages load through the asset scheme as if they were a local file.
struct HeldAsset {
    std::shared_ptr<const std::string> bytes;
    std::string content_type;
};

// The single local files the pages may load through the shell's asset scheme; empty at start, grown by
// the core at run time. Paths are kept and checked in canonical form, so ".." or a symbolic link cannot
// reach a file outside the scope. Beside them, pictures the core holds in memory for a while, each under an
// absolute path of its own that no file need have; such a path answers with the held bytes, never a file's.
//
// Threading: one mutex guards the set; any thread may allow or check.
class AssetScope {
public:
    // Serves the bytes under `path` (absolute, taken as written) until withdrawn; replaces earlier ones.
    void hold(const std::filesystem::path& path, HeldAsset asset);
    void withdraw(const std::filesystem::path& path);
    // The bytes held under the path a request names, if any.
    std::optional<HeldAsset> held(const std::filesystem::path& path) const;

    // Admits one existing regular file.
    base::Status allow(const std::filesystem::path& file);
    bool allows(const std::filesystem::path& file) const { return admitted(file).has_value(); }
    // The admitted file's canonical path, as checked now; none when the scope does not hold it. What the
    // path names may change after the check: open it with open_admitted_file.
    std::optional<std::filesystem::path> admitted(const std::filesystem::path& file) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> files_;
    std::map<std::filesystem::path, HeldAsset> held_;
};

// The file an asset-scheme path names: the percent-decoded path ("/home/a/b.png"), or none when it is
// malformed or relative.
std::optional<std::filesystem::path> asset_request_file(std::string_view request_path);

// The text the shell answers for a file outside the scope.
std::string asset_not_allowed(std::string_view path);

}  // namespace quorvale::platform
