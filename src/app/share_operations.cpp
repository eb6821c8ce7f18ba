/*
 * Turns one recording into a package file, a mail draft or a preview. The public operations first
 * get a location from share_source, which refuses a recording still in use, and then hand it to
 * the private helpers that build the draft or write the package. The two task functions add the
 * desktop side around this: choosing a folder, asking for a name, and opening the mail program or
 * file manager. The core's locks are not held between steps, so the export checks the recording
 * again after its dialog has closed.
 */
#include "app/share_operations.hpp"

#include <system_error>

#include "app/settings_operations.hpp"
#include "app/window_set.hpp"
#include "base/failure.hpp"
#include "library/share/mail_link.hpp"
#include "library/share/share_file.hpp"
#include "library/share/shared_document.hpp"
#include "storage/file_access.hpp"
#include "storage/launchers.hpp"
#include "storage/project_names.hpp"
#include "storage/recording_title.hpp"
#include "storage/settings_update.hpp"
#include "storage/share_names.hpp"
#include "storage/share_preview.hpp"
#include "text/case_mapping.hpp"
#include "text/unicode.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;
using base::AppError;

namespace {

// The views point at string literals, so a PackageFormat can be copied and kept freely. The
// extension has no dot; callers add it.
struct PackageFormat {
    std::string_view extension;
    std::string_view filter_name;
};

// Formats other than html fall through to a zip archive.
PackageFormat package_format(records::ShareFormat format) {
    if (format == records::ShareFormat::html) {
        return {"html", "Web page"};
    }
    return {"zip", "Zip archive"};
}

// A file name need not be valid UTF-8, but this text goes into the answer, so bad bytes are
// replaced. The path itself stays exact.
std::string file_text(const fs::path& path) {
    return text::utf8_lossy(path.filename().string());
}

base::Result<records::ShareResult> write_package_of(const storage::RecordingLocation& location,
                                                    const records::ShareOptions& options,
                                                    const fs::path& target) {
    // The document is built before the target is touched, so a failure here leaves an existing
    // file as it was.
    auto document = TRY(library::share::share_document(location, options));
    // The stem comes from the recording, not from the target: a user may save as "Notes.zip" and
    // the writer still gets the recording's own stem.
    const std::string stem = storage::share_file_stem(location.project, location.folder, location.kind);
    auto bytes = TRY(library::share::write_share_file(document, options.format, stem, target));
    return records::ShareResult{target, file_text(target), bytes};
}

base::Result<std::string> draft_of(const storage::RecordingLocation& location,
                                   const records::ShareOptions& options) {
    std::optional<std::string> document;
    // The text is attached only when the options ask for it and the recording has one. Otherwise
    // the body is built from the meta line alone. A text that exists but cannot be read fails the
    // draft.
    if (options.output && location.output) {
        auto read = TRY(storage::read_recording_text(location, *location.output));
        document = std::move(read);
    }
    const std::string meta = location.project + " · " + storage::recording_title(location);
    // A missing title and an empty one both give the untitled name, so the subject does not start
    // out blank.
    const std::string subject = location.title && !location.title->empty()
                                    ? *location.title
                                    : std::string(storage::untitled_recording);
    return library::share::build_mailto_url(subject, library::share::mail_body_text(meta, document));
}

base::Result<records::ShareResult> email_package_of(const storage::RecordingLocation& location,
                                                    const records::ShareOptions& options,
                                                    const fs::path& destination) {
    const std::string stem = storage::share_file_stem(location.project, location.folder, location.kind);
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    // The name is looked for after the folder has been made and just before the write, which keeps
    // the time short in which another program could take it.
    const std::string name = free_package_name(destination, stem, package_format(options.format).extension);
    return write_package_of(location, options, destination / name);
}

}  // namespace

base::Result<storage::RecordingLocation> share_source(AppCore& core, std::string_view project,
                                                      std::string_view folder) {
    // Resolving comes first, so the checks below compare the names of the found recording and not
    // the caller's spelling.
    auto location = TRY(storage::resolve_recording(core.settings().root, project, folder));
    const records::RecordingStatus running = core.recording_status();
    // Folder and project must both match, so a running recording does not block one with the same
    // folder name in another project. Running in "Work" still blocks a request for "work".
    if (running.recording && running.dir == location.folder && running.project &&
        storage::names_equal_ignore_case(*running.project, location.project)) {
        return base::fail(AppError::Kind::RecordingBusy);
    }
    // The queue is asked by full path, which already tells projects apart.
    if (core.is_queued(location.path)) {
        return base::fail(AppError::Kind::RecordingBusy);
    }
    return location;
}

base::Result<records::SharePreview> share_preview(AppCore& core, std::string_view project,
                                                  std::string_view folder) {
    auto location = TRY(share_source(core, project, folder));
    return storage::build_share_preview(location);
}

base::Result<records::ShareResult> write_share_package(AppCore& core, const records::ShareOptions& options,
                                                       const fs::path& target) {
    auto location = TRY(share_source(core, options.project, options.folder));
    return write_package_of(location, options, target);
}

base::Result<std::string> email_draft(AppCore& core, const records::ShareOptions& options) {
    auto location = TRY(share_source(core, options.project, options.folder));
    return draft_of(location, options);
}

base::Result<records::ShareResult> email_recording(AppCore& core, const records::ShareOptions& options,
                                                   const fs::path& destination) {
    auto location = TRY(share_source(core, options.project, options.folder));
    return email_package_of(location, options, destination);
}

fs::path export_folder(platform::Shell& app, AppCore& core) {
    const records::Settings settings = core.settings();
    std::error_code error;
    // The overload with an error code does not throw. A remembered folder that was deleted or
    // cannot be read counts as absent, and the search goes on without clearing the setting.
    if (settings.exportDir && fs::is_directory(*settings.exportDir, error)) {
        return *settings.exportDir;
    }
    const platform::KnownFolders& folders = app.known_folders();
    if (auto downloads = folders.downloads()) {
        return *downloads;
    }
    if (auto home = folders.profile()) {
        return *home;
    }
    return settings.root;
}

base::Result<std::optional<records::ShareResult>> export_recording_task(
    platform::Shell& app, AppCore& core, platform::DesktopLauncher& launcher,
    const records::ShareOptions& options) {
    // Done before the dialog opens, so a busy or missing recording is refused before the user
    // picks a name. It also supplies the suggested name: "Standup" as a web page is offered as
    // "Standup.html".
    auto preview = TRY(share_preview(core, options.project, options.folder));
    const PackageFormat format = package_format(options.format);
    platform::SaveDialogOptions dialog;
    dialog.title = "Export recording";
    dialog.folder = export_folder(app, core);
    dialog.file_name = preview.name + "." + std::string(format.extension);
    dialog.filters = {{std::string(format.filter_name), {std::string(format.extension)}}};
    // The dialog is tied to the main window only if that window exists; otherwise it opens without
    // a parent.
    if (app.has_window(window_label::main)) {
        dialog.parent_window = std::string(window_label::main);
    }
    auto chosen = TRY(app.save_dialog(dialog));
    // Cancelling is a success without a value, and returns before anything is written or
    // remembered.
    if (!chosen) {
        return std::optional<records::ShareResult>();
    }
    // The user may type a name without the extension: "notes" becomes "notes.zip".
    fs::path target = with_package_extension(*chosen, format.extension);
    // The dialog asked before replacing the name it showed; a name made longer here was never shown.
    if (target != *chosen && storage::entry_exists(target)) {
        // If "notes" was confirmed and "notes.zip" exists, the package goes to "notes 2.zip". Had
        // the user picked "notes.zip" itself, target would equal the choice and the file would be
        // replaced as agreed.
        target = target.parent_path() /
                 free_package_name(target.parent_path(), target.stem().string(), format.extension);
    }
    // This looks the recording up again on purpose. The dialog may have stayed open for long, and
    // the recording may have been queued or removed since the preview.
    auto written = TRY(write_share_package(core, options, target));
    // A bare file name has no parent, and an empty path must not be remembered as the folder.
    if (target.has_parent_path()) {
        // The package is written; the next export only opens elsewhere.
        (void)set_export_dir(core, target.parent_path());
    }
    // The package is written; showing it is a convenience.
    (void)storage::reveal_in_file_manager(launcher, target);
    return std::optional<records::ShareResult>(std::move(written));
}

base::Result<records::ShareResult> email_recording_task(platform::Shell& app, AppCore& core,
                                                        platform::DesktopLauncher& launcher,
                                                        const records::ShareOptions& options) {
    const fs::path destination = export_folder(app, core);
    // The recording is looked up and checked once for the draft and the package.
    auto location = TRY(share_source(core, options.project, options.folder));
    // The draft is made before the package, so an unreadable document ends the task without
    // leaving a file behind.
    auto address = TRY(draft_of(location, options));
    auto written = TRY(email_package_of(location, options, destination));
    // Unlike in the export, a failure here is returned, because without the message or the shown
    // file the user cannot finish the mail. If the message does not open, the file manager is not
    // tried.
    TRY(storage::open_mailto_url(launcher, address));
    TRY(storage::reveal_in_file_manager(launcher, written.path));
    return written;
}

fs::path with_package_extension(const fs::path& path, std::string_view extension) {
    const std::string own = path.extension().string();
    // The extension includes its dot, so ".ZIP" is cut to "ZIP" and lowered to match "zip". The
    // size test sorts out names with no extension or just a final dot. The UTF-8 test runs before
    // the bytes are treated as text.
    if (own.size() > 1 && text::is_valid_utf8(own) && text::ascii_lower(own.substr(1)) == extension) {
        return path;
    }
    fs::path extended = path;
    // Appends to the name and does not replace its ending, so "talk.v2" becomes "talk.v2.zip" and
    // not "talk.zip".
    extended += "." + std::string(extension);
    return extended;
}

std::string free_package_name(const fs::path& folder, std::string_view stem, std::string_view extension) {
    std::string name = std::string(stem) + "." + std::string(extension);
    // Each pass tests the name built before it: "Standup.zip", then "Standup 2.zip", then "Standup
    // 3.zip". The first one without an entry is returned. Nothing is created here, so the name is
    // free only as of this check.
    for (unsigned n = 2; storage::entry_exists(folder / name); ++n) {
        name = std::string(stem) + " " + std::to_string(n) + "." + std::string(extension);
    }
    return name;
}

}  // namespace quorvale::app
