#include "storage/archive_marker.hpp"

#include <unistd.h>

#include <cerrno>

#include "storage/file_access.hpp"

namespace quorvale::storage {

bool read_archive_marker(const std::filesystem::path& folder) {
    return is_plain_file(folder / std::string(archive_file_name));
}

std::string archive_marker_text(app::LocalDateTime archived_at) {
    // The time stamp holds only digits, '-', 'T' and ':': nothing in it needs escaping.
    return "{\n  \"archivedAt\": \"" + app::format_local_timestamp(archived_at) + "\"\n}";
}

app::Status write_archive_marker(const std::filesystem::path& folder, bool archived, app::LocalDateTime now) {
    const std::filesystem::path marker = folder / std::string(archive_file_name);
    const auto facts = entry_facts(marker);
    if (archived) {
        if (facts && facts->is_plain_file()) {
            return {};
        }
        return write_atomic(marker, archive_marker_text(now));
    }
    if (!facts) {
        return is_not_found(facts.error()) ? app::Status{} : app::fail(facts.error());
    }
    if (facts->is_real_folder()) {
        return {};
    }
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
        return app::fail(app::app_error_from_errno(errno));
    }
    return {};
}

}  // namespace quorvale::storage
