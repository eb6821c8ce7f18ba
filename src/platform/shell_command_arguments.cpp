/*
 * Words the refusal of a shell command's bad arguments and turns a page's open-dialog record into
 * the options that the desktop services take.
 */
#include "platform/shell_command_arguments.hpp"

namespace quorvale::platform {

namespace detail {

std::string shell_argument_error(std::string_view command, std::string_view reason) {
    return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace detail

OpenDialogOptions open_dialog_options(const shell_arguments::OpenDialog& arguments) {
    OpenDialogOptions options;
    options.title = arguments.title;
    options.directories = arguments.directory;
    options.multiple = arguments.multiple;
    options.folder = arguments.defaultPath;
    // The schema's filter and FileFilter are separate types, so each is rebuilt by field, in the
    // page's order.
    for (const shell_arguments::DialogFilter& filter : arguments.filters) {
        options.filters.push_back(FileFilter{filter.name, filter.extensions});
    }
    return options;
}

}  // namespace quorvale::platform
