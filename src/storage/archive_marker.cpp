/*
 * Keeps a folder's archived state as the presence of one plain file in it. Reading looks only at
 * the entry's kind, never at its content. Writing looks at the entry first, then creates, removes
 * or leaves it.
 */
#include "storage/archive_marker.hpp"

#include <unistd.h>

#include <cerrno>

#include "storage/file_access.hpp"

namespace quorvale::storage {

bool read_archive_marker(const std::filesystem::path& folder) {
    return read_archive_marker(std::string_view(folder.native()));
}

bool read_archive_marker(std::string_view folder) {
    std::string marker;
    marker.reserve(folder.size() + 1 + archive_file_name.size());
    marker.append(folder).append("/").append(archive_file_name);
    return is_plain_file(marker.c_str());
}

std::string archive_marker_text(base::LocalDateTime archived_at) {
    // The time stamp holds only digits, '-', 'T' and ':': nothing in it needs escaping.
    return "{\n  \"archivedAt\": \"" + base::format_local_timestamp(archived_at) + "\"\n}";
}

base::Status write_archive_marker(const std::filesystem::path& folder, bool archived,
                                  base::LocalDateTime now) {
    const std::filesystem::path marker = folder / std::string(archive_file_name);
    const auto facts = entry_facts(marker);
    if (archived) {
        // Archiving twice ends here, which is what keeps the first time.
        if (facts && facts->is_plain_file()) {
            return {};
        }
        return write_atomic(marker, archive_marker_text(now));
    }
    if (!facts) {
        return is_not_found(facts.error()) ? base::Status{} : base::fail(facts.error());
    }
    // The reader does not count a folder of this name as a marker, so the state is already
    // unarchived.
    if (facts->is_real_folder()) {
        return {};
    }
    // ENOENT means the entry went away after the look above, which is the result wanted.
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
        return base::fail(base::app_error_from_errno(errno));
    }
    return {};
}

}  // namespace quorvale::storage
