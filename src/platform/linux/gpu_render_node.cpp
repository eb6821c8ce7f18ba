/*
 * Searches a device folder for an entry named like renderD128 that can be both read and written,
 * stopping at the first match.
 */
#include "platform/linux/gpu_render_node.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

namespace quorvale::platform {

bool has_usable_render_node(const std::filesystem::path& dri_folder) {
    std::error_code failure;
    // A missing or unreadable folder sets failure, which ends the loop and gives false.
    for (std::filesystem::directory_iterator entry(dri_folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        if (entry->path().filename().string().starts_with("renderD") &&
            ::access(entry->path().c_str(), R_OK | W_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvale::platform
