#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/known_folders.hpp"
#include "platform/notifier.hpp"

namespace quorvale::platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenDialogOptions {
    std::string title;
    std::optional<std::filesystem::path> folder;
    std::vector<FileFilter> filters;
    bool multiple = false;
    bool directories = false;
    std::optional<std::string> parent_window;
};

struct SaveDialogOptions {
    std::string title;
    std::optional<std::filesystem::path> folder;
    std::string file_name;
    std::vector<FileFilter> filters;
    std::optional<std::string> parent_window;
};

// What the desktop offers the program beside its windows: the user's folders, file dialogs, the clipboard,
// notifications and the start at login.
//
// Threading:
// - Every operation may be called from any thread. Dialog, clipboard and start-at-login operations are
//   carried out on the main thread: called from another thread, the caller waits for the answer (a dialog's
//   until the user closes it); called on the main thread, they run at once. So never call them while
//   holding a lock that code on the main thread may take.
// - known_folders() and notifier() may be used from any thread and do not wait.
//
// Failures are AppError::Io carrying the shell's own text.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // The user's folders.
    virtual const KnownFolders& known_folders() = 0;

    // Dialogs: the chosen paths, empty (or none) when the user cancels.
    virtual base::Result<std::vector<std::filesystem::path>> open_dialog(
        const OpenDialogOptions& options) = 0;
    virtual base::Result<std::optional<std::filesystem::path>> save_dialog(
        const SaveDialogOptions& options) = 0;

    // The clipboard.
    virtual base::Status set_clipboard_text(std::string_view text) = 0;
    virtual base::Status set_clipboard_html(std::string_view html, std::string_view alt_text) = 0;

    // Desktop notifications.
    virtual Notifier& notifier() = 0;

    // Start at login, with no launch arguments.
    virtual base::Result<bool> autostart_enabled() = 0;
    virtual base::Status set_autostart(bool enabled) = 0;
};

}  // namespace quorvale::platform
