/*
 * Takes a snapshot of a folder tree and later deletes that tree only if a second snapshot is equal
 * to the first. Both snapshots come from the same recursive listing and the same sort, so they can
 * be compared entry by entry. The sort order also drives the deletion, which walks it backwards.
 */
#include "library/import/seeded_folder.hpp"

#include <unistd.h>

#include <algorithm>

#include "storage/folder_listing.hpp"

namespace quorvale::library::import {
namespace {

namespace fs = std::filesystem;
using Type = storage::FileFacts::Type;

// Adds entries depth first to one shared list, so the limit counts the whole tree and not each
// folder. The relative path is empty on the outermost call.
bool list_tree(const fs::path& folder, const fs::path& relative, std::vector<SeededFolder::Entry>& entries) {
    auto listed = storage::list_folder(folder / relative);
    if (!listed) {
        return false;
    }
    for (const storage::FolderEntry& entry : *listed) {
        // Tested before adding: 256 entries pass, and a 257th makes the listing fail.
        if (entries.size() == max_seeded_entries) {
            return false;
        }
        const fs::path path = relative / entry.name;
        entries.push_back({path, entry.facts.type, entry.facts.size, entry.facts.modified_time});
        if (entry.facts.is_real_folder() && !list_tree(folder, path, entries)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<SeededFolder> record_seeded_folder(const fs::path& folder) {
    SeededFolder seeded{folder, {}};
    if (!list_tree(folder, fs::path(), seeded.entries)) {
        return std::nullopt;
    }
    // Makes the comparison independent of listing order and puts a folder before its contents, as
    // "a" sorts before "a/b".
    std::sort(
        seeded.entries.begin(), seeded.entries.end(),
        [](const SeededFolder::Entry& a, const SeededFolder::Entry& b) { return a.relative < b.relative; });
    return seeded;
}

bool remove_if_only_seeded(const SeededFolder& seeded) {
    const auto now = record_seeded_folder(seeded.folder);
    if (!now || now->entries != seeded.entries) {
        return false;
    }
    // Deepest first, so that every folder is empty by the time its turn comes.
    for (auto entry = seeded.entries.rbegin(); entry != seeded.entries.rend(); ++entry) {
        const fs::path path = seeded.folder / entry->relative;
        if (entry->type == Type::directory) {
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }
    // rmdir refuses a folder that still holds something, so this one result also covers entries
    // that could not be removed above.
    return ::rmdir(seeded.folder.c_str()) == 0;
}

}  // namespace quorvale::library::import
