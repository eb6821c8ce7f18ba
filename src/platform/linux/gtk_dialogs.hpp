#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "platform/page_router.hpp"
#include "platform/shell.hpp"

namespace quorvale::platform {

// The open and save dialogs as GtkFileChooserNative (the desktop portal's dialogs where one runs). Main
// thread only. The blocking forms turn the main loop while the dialog shows.
base::Result<std::vector<std::filesystem::path>> run_open_dialog(GtkWindow* parent,
                                                                const OpenDialogOptions& options);
base::Result<std::optional<std::filesystem::path>> run_save_dialog(GtkWindow* parent,
                                                                  const SaveDialogOptions& options);

// The open dialog a page asks for ({"title", "directory", "multiple", "defaultPath", "filters": [{"name",
// "extensions"}]}, each optional), answered without blocking: null when cancelled, else the chosen path,
// or a list of paths when "multiple" is true.
void open_dialog_for_page(GtkWindow* parent, const nlohmann::json& arguments, PageReply reply);

// A chooser's filter of the given extensions, each compared without regard to letter case; the extension
// "*" stands for every file. The filter is floating, for the chooser to take.
GtkFileFilter* make_file_filter(const FileFilter& filter);

// The open options a page's arguments describe.
OpenDialogOptions page_open_options(const nlohmann::json& arguments);

}  // namespace quorvale::platform
