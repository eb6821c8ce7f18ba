/*
 * Decides by name and kind of entry which files are import candidates, without reading their
 * contents, and gathers them from the given paths. import_audio_extension() is the name test
 * shared by both routes; files found by listing a folder must also pass stricter rules that a file
 * given directly does not face.
 */
#include "library/import/import_files.hpp"

#include <algorithm>
#include <set>

#include "storage/file_access.hpp"
#include "storage/folder_listing.hpp"
#include "text/case_mapping.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::import {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::optional<std::string> import_audio_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name == "." || name == "..") {
        return std::nullopt;
    }
    // The last dot decides, so "talk.v2.mp3" yields "mp3". A name whose only dot is its first
    // character, like ".mp3", has no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!text::is_valid_utf8(extension)) {
        return std::nullopt;
    }
    // Lowering the case before the lookup makes "MP3" and "mp3" equal, and callers can compare the
    // result directly.
    std::string lower = text::ascii_lower(extension);
    if (std::find(import_extensions.begin(), import_extensions.end(), lower) == import_extensions.end()) {
        return std::nullopt;
    }
    return lower;
}

bool is_listable_audio_file(const fs::path& path) {
    // A hidden name such as ".a.mp3" still has an extension, so the prefixes need their own test.
    const std::string name = path.filename().string();
    return text::is_valid_utf8(name) && !name.starts_with('.') && !name.starts_with("~$") &&
           import_audio_extension(path).has_value();
}

std::vector<fs::path> list_audio_files(const fs::path& folder) {
    std::vector<fs::path> files;
    auto entries = storage::list_folder(folder);
    // A folder that cannot be listed counts as one without audio; the error is not passed on.
    if (!entries) {
        return files;
    }
    for (const storage::FolderEntry& entry : *entries) {
        // Only regular files: a pipe or a device named like audio is no recording.
        if (entry.facts.is_plain_file() && is_listable_audio_file(entry.path)) {
            files.push_back(entry.path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<fs::path> collect_import_files(std::span<const fs::path> paths) {
    std::vector<fs::path> collected;
    // The set only detects repeats, while the vector keeps the order of first appearance. Paths
    // are compared as written, not resolved on disk.
    std::set<fs::path> seen;
    const auto add = [&](const fs::path& path) {
        if (seen.insert(path).second) {
            collected.push_back(path);
        }
    };
    for (const fs::path& path : paths) {
        auto facts = storage::entry_facts(path);
        // Links and entries whose facts cannot be read are skipped silently.
        if (!facts || facts->is_link()) {
            continue;
        }
        if (facts->is_real_folder()) {
            for (const fs::path& file : list_audio_files(path)) {
                add(file);
            }
        } else if (import_audio_extension(path)) {
            // A file of another kind (a text, a name without extension) is no candidate at all: the page
            // then says that there is no audio to import rather than listing it unusable.
            add(path);
        }
    }
    return collected;
}

// The result is for display: a name that is not valid UTF-8 is altered, so it may not match the
// file on disk.
std::string display_file_name(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name == "." || name == "..") {
        return {};
    }
    return text::utf8_lossy(name);
}

}  // namespace quorvale::library::import
