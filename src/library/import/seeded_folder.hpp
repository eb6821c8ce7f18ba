#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "storage/file_access.hpp"

namespace quorvale::library::import {

// What a freshly made folder holds, entry by entry, to tell later whether anything else arrived in it.
struct SeededFolder {
    struct Entry {
        std::filesystem::path relative;
        storage::FileFacts::Type type = storage::FileFacts::Type::other;
        std::uint64_t size = 0;
        std::int64_t modified_time = 0;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::filesystem::path folder;
    std::vector<Entry> entries;  // sorted by relative path
};

// The most entries a seeded folder is recorded with; a bigger one is never removed.
inline constexpr std::size_t max_seeded_entries = 256;

// Records the folder's tree as it is now (links are recorded, not followed). None when it cannot be
// listed in full or holds more than max_seeded_entries.
std::optional<SeededFolder> record_seeded_folder(const std::filesystem::path& folder);

// Removes the folder when it holds exactly what was recorded, unchanged; anything added or changed keeps
// it. Only recorded entries are removed, folders only when empty. Returns whether the folder is gone.
bool remove_if_only_seeded(const SeededFolder& seeded);

}  // namespace quorvale::library::import
