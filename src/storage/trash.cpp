/*
 * Passes a path to the platform's trash and turns a failure into one I/O error that names the
 * trash and ends with the platform's own text.
 */
#include "storage/trash.hpp"

#include "platform/trash.hpp"

namespace quorvale::storage {

base::Status move_to_trash(const std::filesystem::path& path) {
    if (auto moved = platform::move_to_desktop_trash(path); !moved) {
        return base::fail(base::io_error(std::string("Could not move it to the ") +
                                         platform::trash_display_name + ": " +
                                         std::string(moved.error().text())));
    }
    return {};
}

}  // namespace quorvale::storage
