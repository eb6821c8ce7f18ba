/*
 * Collects what the share dialog shows about one recording. build_share_preview takes the texts
 * from the location and looks up each file on disk through plain_file_size, which yields nothing
 * unless the entry is a plain file. An absent part therefore becomes an empty optional or a
 * skipped screenshot, and no error reaches the caller.
 */
#include "storage/share_preview.hpp"

#include <optional>
#include <string>

#include "storage/file_access.hpp"
#include "storage/recording_files.hpp"
#include "storage/recording_title.hpp"
#include "storage/share_names.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;

std::optional<std::uint64_t> plain_file_size(const fs::path& path) {
    const auto facts = entry_facts(path);
    if (!facts || !facts->is_plain_file()) {
        return std::nullopt;
    }
    return facts->size;
}

// Pairs the name with its size on disk; a name with a folder part gives nothing, even if that file
// exists.
std::optional<records::ShareFile> share_file(const fs::path& folder, std::string_view name) {
    // Only a bare name is looked up, so the preview never describes a file outside the folder.
    if (!is_bare_file_name(name)) {
        return std::nullopt;
    }
    const auto size = plain_file_size(folder / std::string(name));
    if (!size) {
        return std::nullopt;
    }
    return records::ShareFile{std::string(name), *size};
}

}  // namespace

records::SharePreview build_share_preview(const RecordingLocation& location) {
    records::SharePreview preview;
    // An empty title counts as a missing one.
    preview.title =
        location.title && !location.title->empty() ? *location.title : std::string(untitled_recording);
    preview.kind = location.kind;
    preview.detail = recording_title(location);
    preview.name = share_file_stem(location.project, location.folder, location.kind);
    if (location.output) {
        preview.output = share_file(location.path, *location.output);
    }
    preview.transcript = share_file(location.path, transcript_file_name);
    preview.audio = share_file(location.path, audio_file_name);
    // A listed screenshot whose file is gone is skipped, and the others keep their order.
    for (records::Shot& shot : read_screenshots(location.path)) {
        // The path is built first because shot.file is moved away when the entry is added.
        fs::path path = location.path / shot.file;
        if (const auto size = plain_file_size(path)) {
            preview.shots.push_back(
                records::ShareShot{std::move(shot.file), shot.offsetMs, *size, std::move(path)});
        }
    }
    return preview;
}

}  // namespace quorvale::storage
