/*
 * Lists a project's recordings while rereading only those whose files have changed. Each scan
 * takes the current folders, compares their stamps with those kept from the previous scan, and
 * either reuses the kept entry or builds a new one. The kept map is rebuilt from the folders just
 * seen, which is how removed recordings drop out.
 */
#include "storage/recording_list_cache.hpp"

#include "base/failure.hpp"
#include "storage/documents.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/recording_files.hpp"
#include "storage/recording_list.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;

// The files whose content goes into an entry. The others count only by being there, which the folder's
// own stamp tells.
constexpr std::array<std::string_view, 7> read_files = {
    audio_file_name,      pipeline_state_file_name, screenshots_file_name, import_info_file_name,
    transcript_file_name, summary_file_name,        prompt_file_name,
};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

RecordingListCache::Stamps RecordingListCache::stamps_of(const RecordingFolder& folder) {
    Stamps stamps;
    // Slot 0 is the folder and slot n + 1 is file n of read_files, so the array must hold one more
    // stamp than that list has names.
    stamps[0] = change_stamp(folder.path);
    for (std::size_t at = 0; at < read_files.size(); ++at) {
        stamps[at + 1] = change_stamp(folder.path / std::string(read_files[at]));
    }
    return stamps;
}

bool RecordingListCache::settled(const Stamps& stamps, std::int64_t before_ns) const {
    for (const auto& stamp : stamps) {
        // A missing file has no stamp and doesn't block keeping the entry: its later appearance
        // makes the stamps differ.
        if (stamp && (stamp->modified_ns > before_ns || stamp->changed_ns > before_ns)) {
            return false;
        }
    }
    // Without a stamp for the folder itself, files being added or removed could go unnoticed, so
    // the entry isn't kept.
    return stamps[0].has_value();
}

base::Result<std::vector<records::RecordingEntry>> RecordingListCache::scan(const fs::path& root,
                                                                            std::string_view project) {
    auto folders = TRY(project_recording_folders(root, project));
    const std::string key = (root / std::string(project)).native();
    // The stamps are read before the files, so a change made while an entry is read shows next time.
    const std::int64_t settled_before = now_ns() - settle_.count();
    // Moves the old entries out and leaves an empty map under the key, which is refilled or erased
    // at the end.
    ProjectEntries previous = std::move(projects_[key]);
    ProjectEntries next;
    std::vector<records::RecordingEntry> entries;
    entries.reserve(folders.size());
    for (const RecordingFolder& folder : folders) {
        Stamps stamps = stamps_of(folder);
        if (const auto found = previous.find(folder.name);
            found != previous.end() && found->second.stamps == stamps) {
            // The entry is copied into the result before the kept one is moved on; the reverse
            // order would copy from a moved-from value.
            entries.push_back(found->second.entry);
            next.emplace(folder.name, std::move(found->second));
            continue;
        }
        entries.push_back(recording_entry(folder));
        // With the default two seconds, an entry whose file changed one second ago is returned but
        // not kept, so the next scan reads it again.
        if (settled(stamps, settled_before)) {
            next.emplace(folder.name, Kept{std::move(stamps), entries.back()});
        }
    }
    if (next.empty()) {
        projects_.erase(key);
    } else {
        projects_[key] = std::move(next);
    }
    return entries;
}

}  // namespace quorvale::storage
