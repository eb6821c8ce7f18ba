/*
 * Supplies the starting settings, changing only the library root from the record's own defaults.
 */
#include "storage/settings.hpp"

namespace quorvale::storage {

Settings default_settings(const std::filesystem::path& documents) {
    Settings settings;
    settings.root = documents / library_folder_name;
    return settings;
}

}  // namespace quorvale::storage
