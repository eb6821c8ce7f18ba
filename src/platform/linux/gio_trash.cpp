#include "platform/linux/glib_ptr.hpp"
#include "platform/trash.hpp"

namespace quorvale::platform {

const char* const trash_display_name = "Trash";

base::Status move_to_desktop_trash(const std::filesystem::path& path) {
    // The freedesktop trash: the item keeps its original path in the trash info and can be restored.
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GErrorSlot error;
    if (!g_file_trash(file.get(), nullptr, error.out())) {
        return base::fail(base::io_error(std::string(error.message())));
    }
    return {};
}

}  // namespace quorvale::platform
