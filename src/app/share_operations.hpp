#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_core.hpp"
#include "base/error.hpp"
#include "platform/desktop_launcher.hpp"
#include "platform/shell.hpp"
#include "records/records.hpp"
#include "storage/documents.hpp"

// Sharing one recording: a ZIP package or one self-contained page, written where the user chooses or
// into the export folder for a mail.
//
// Threading: each runs on the calling thread, a blocking-pool thread. The settings, the recording slot and
// the pipeline queue are each locked only to copy or look one thing up, never two at once, so the busy
// check is a snapshot. The export's save dialog keeps its thread until the user answers.
namespace quorvale::app {

// The recording, unless it is the one being recorded (its project compared ignoring case) or its folder
// is queued for the pipeline: then RecordingBusy.
base::Result<storage::RecordingLocation> share_source(AppCore& core, std::string_view project,
                                                      std::string_view folder);

// What the recording can share, for the share dialog.
base::Result<records::SharePreview> share_preview(AppCore& core, std::string_view project,
                                                  std::string_view folder);

// Writes the package the options describe to `target` (replacing what is there). Nothing is written
// when the options pick nothing that exists.
base::Result<records::ShareResult> write_share_package(AppCore& core, const records::ShareOptions& options,
                                                       const std::filesystem::path& target);

// The "mailto:" address of a new message about the recording: its title as the subject, and the meta line
// with the written document (when chosen and present) as the body.
base::Result<std::string> email_draft(AppCore& core, const records::ShareOptions& options);

// Writes the package into `destination` (made when missing) under the recording's file stem, or the first
// "stem n" that no entry takes: nothing is ever replaced.
base::Result<records::ShareResult> email_recording(AppCore& core, const records::ShareOptions& options,
                                                   const std::filesystem::path& destination);

// Where packages go: the remembered export folder while it exists, else Downloads, else the home folder,
// else the library root.
std::filesystem::path export_folder(platform::Shell& app, AppCore& core);

// The export: the save dialog, the extension the format needs, the package, the folder remembered and the
// file shown. None when the user cancels. A name the extension was added to never replaces a file: it
// takes the next free "name n" instead; only the very name the user confirmed in the dialog is replaced.
base::Result<std::optional<records::ShareResult>> export_recording_task(platform::Shell& app, AppCore& core,
                                                                        platform::DesktopLauncher& launcher,
                                                                        const records::ShareOptions& options);

// The mail: the package in the export folder, the new message in the mail program and the package shown
// in the file manager, so that the user can attach it. A failure to open either is the answer, although
// the package stays.
base::Result<records::ShareResult> email_recording_task(platform::Shell& app, AppCore& core,
                                                        platform::DesktopLauncher& launcher,
                                                        const records::ShareOptions& options);

// The path with "." and the extension appended unless its own extension is that one, ignoring ASCII case.
std::filesystem::path with_package_extension(const std::filesystem::path& path, std::string_view extension);

// "stem.extension" when no entry of the folder has that name (a link counts), else the first free
// "stem n.extension" from n = 2.
std::string free_package_name(const std::filesystem::path& folder, std::string_view stem,
                              std::string_view extension);

}  // namespace quorvale::app
