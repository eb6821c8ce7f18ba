/*
 * Writes the settings to disk so that a failed save leaves the old file in place. save_settings
 * encodes first, then makes the folder, fills a temporary file beside the target and renames it
 * last. The save_failed overloads turn the error of a file step into the one message that
 * settings_not_saved builds.
 */
#include "storage/settings_save.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "base/io_error_kind.hpp"
#include "storage/pending_file.hpp"

namespace quorvale::storage {
namespace fs = std::filesystem;
namespace {

using base::IoErrorKind;

base::Status save_failed(IoErrorKind kind) {
    return base::fail(settings_not_saved(base::io_error_kind_name(kind)));
}

// The settings error of a failed step; every step fails with the system's kind.
base::Status save_failed(const base::AppError& error) {
    // An error that carries no system kind is reported as Other.
    return save_failed(error.io_kind().value_or(IoErrorKind::Other));
}

}  // namespace

base::AppError settings_not_saved(std::string_view reason) {
    return base::AppError(base::AppError::Kind::Settings,
                          fmt::format("Could not save settings ({})", reason));
}

fs::path settings_temp_path(const fs::path& path) {
    fs::path temp = path;
    // Appends to the name itself, so "settings.json" becomes "settings.json.tmp" in the same
    // folder.
    temp += ".tmp";
    return temp;
}

base::Status save_settings(const fs::path& path, const Settings& settings) {
    // Encoding comes first, so settings that cannot be encoded leave the disk untouched.
    auto text = encode_settings_file(settings);
    if (!text) {
        return base::fail(base::AppError::Kind::Settings, "Could not encode settings");
    }
    const fs::path parent = path.parent_path();
    // A bare file name has no parent, so there is no folder to create.
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) {
            return base::fail(base::app_error_from_io(error));
        }
    }
    // The folder may be a link (a settings folder kept elsewhere); the file is replaced inside it.
    auto folder = open_folder(parent, true);
    if (!folder) {
        return save_failed(folder.error());
    }
    auto file = PendingFile::start(std::move(*folder), settings_temp_path(path).filename().native(), 0666);
    if (!file) {
        return save_failed(file.error());
    }
    if (auto written = file->write(*text); !written) {
        return save_failed(written.error());
    }
    // Until this rename the old file still holds the previous settings.
    if (auto replaced = file->replace(path.filename().native()); !replaced) {
        return save_failed(replaced.error());
    }
    return {};
}

}  // namespace quorvale::storage
