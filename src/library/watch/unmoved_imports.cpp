/*
 * Keeps a map from file path to signature in step with a JSON file: the constructor loads it, and
 * remember and forget change the map first and then rewrite the whole file. UnmovedFile and
 * UnmovedList are only the stored form, converted from and to the map on load and save.
 */
#include "library/watch/unmoved_imports.hpp"

#include <vector>

#include "json/json.hpp"
#include "storage/file_access.hpp"
#include "storage/json_file.hpp"

namespace quorvale::library::watch {
namespace {

namespace fs = std::filesystem;

struct UnmovedFile {
    fs::path path;
    std::uint64_t size = 0;
    // The modification time's 64-bit pattern, so that a time before 1970 survives the round trip.
    std::uint64_t modified = 0;

    static constexpr std::string_view json_name = "UnmovedFile";
    static constexpr auto json_fields() {
        return std::tuple{json::field("path", &UnmovedFile::path), json::field("size", &UnmovedFile::size),
                          json::field("modified", &UnmovedFile::modified)};
    }
};

struct UnmovedList {
    std::vector<UnmovedFile> files;

    static constexpr std::string_view json_name = "UnmovedList";
    static constexpr auto json_fields() { return std::tuple{json::field("files", &UnmovedList::files)}; }
};

}  // namespace

UnmovedImports::UnmovedImports(std::optional<fs::path> file) : file_(std::move(file)) {
    if (!file_) {
        return;
    }
    const auto list = storage::read_json_file<UnmovedList>(*file_, unmoved_imports_cap);
    if (!list) {
        return;
    }
    for (const UnmovedFile& entry : list->files) {
        // The cast undoes the one in save: a time of -1 is stored as 18446744073709551615 and
        // comes back as -1. If a path is listed twice, the later entry wins.
        entries_[entry.path] = FileSignature{entry.size, static_cast<std::int64_t>(entry.modified)};
    }
}

void UnmovedImports::remember(const fs::path& path, FileSignature signature) {
    entries_[path] = signature;
    save();
}

void UnmovedImports::forget(const fs::path& path) {
    // Forgetting an unknown path changes nothing, so the file is not rewritten.
    if (entries_.erase(path) != 0) {
        save();
    }
}

void UnmovedImports::save() const {
    if (!file_) {
        return;
    }
    UnmovedList list;
    for (const auto& [path, signature] : entries_) {
        list.files.push_back({path, signature.size, static_cast<std::uint64_t>(signature.modified_time)});
    }
    auto text = json::to_indented(list);
    if (!text) {
        return;
    }
    // The folder may not exist yet. A failure to create it is not reported, and the map in memory
    // stays as it is.
    std::error_code ignored;
    fs::create_directories(file_->parent_path(), ignored);
    (void)storage::write_atomic(*file_, *text);  // the list is written again at its next change
}

}  // namespace quorvale::library::watch
