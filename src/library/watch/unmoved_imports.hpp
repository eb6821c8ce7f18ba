#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "library/watch/file_signature.hpp"

namespace quorvale::library::watch {

// The file in the application-data folder that keeps the list across restarts.
inline constexpr std::string_view unmoved_imports_file_name = "watch-imported.json";
inline constexpr std::uint64_t unmoved_imports_cap = 1024 * 1024;

// Watch-folder files that were imported but could not be moved aside, with the signature they had then,
// so that an unchanged one is never imported again, not even after a restart. The list is saved with the
// atomic write after every change; a list that cannot be read starts empty, and a save that fails keeps
// the list in memory.
//
// Threading: owned by the watch worker's thread alone.
class UnmovedImports {
public:
    // Reads the list from `file`; without a file the list lives in memory only.
    explicit UnmovedImports(std::optional<std::filesystem::path> file);

    const std::map<std::filesystem::path, FileSignature>& entries() const { return entries_; }
    void remember(const std::filesystem::path& path, FileSignature signature);
    void forget(const std::filesystem::path& path);

private:
    void save() const;

    std::optional<std::filesystem::path> file_;
    std::map<std::filesystem::path, FileSignature> entries_;
};

}  // namespace quorvale::library::watch
