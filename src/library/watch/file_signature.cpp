/*
 * Reduces a path's entry facts to size and modification time, or to none for a failed lookup or
 * anything but a plain file.
 */
#include "library/watch/file_signature.hpp"

#include "storage/file_access.hpp"

namespace quorvale::library::watch {

std::optional<FileSignature> file_signature(const std::filesystem::path& path) {
    auto facts = storage::entry_facts(path);
    if (!facts || !facts->is_plain_file()) {
        return std::nullopt;
    }
    return FileSignature{facts->size, facts->modified_time};
}

}  // namespace quorvale::library::watch
