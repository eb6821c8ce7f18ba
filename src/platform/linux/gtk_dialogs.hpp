#pragma once

#include <gtk/gtk.h>

#include <filesystem>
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

// The open dialog a page asks for, answered without blocking: null when cancelled, else the chosen path, or
// a list of paths when the options allow several.
void open_dialog_for_page(GtkWindow* parent, const OpenDialogOptions& options, PageReply reply);

// A chooser's filter of the given extensions, each compared without regard to letter case; the extension
// "*" stands for every file. The filter is floating, for the chooser to take.
GtkFileFilter* make_file_filter(const FileFilter& filter);

}  // namespace quorvale::platform
