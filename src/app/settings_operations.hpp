#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_core.hpp"
#include "base/error.hpp"
#include "records/records.hpp"

// The settings setters over the core: each checks its own input, then runs one change through the update
// frame, which sends "recording-status" whatever the outcome. A refusal of the setter's own check comes
// back first and sends nothing. Each answers the whole record as saved. They run on the blocking pool.
namespace quorvale::app {

// Refused with already_recording while a recording starts or runs, or another root or last-used change
// runs; the status goes out on every path. On success the root's templates are seeded.
base::Result<records::Settings> set_root(AppCore& core, std::filesystem::path root);

// Exactly "auto" or a code of the language table, else invalid_language.
base::Result<records::Settings> set_language(AppCore& core, std::string language);

// An absolute folder, stored unchanged and not created.
base::Result<records::Settings> set_export_dir(AppCore& core, std::filesystem::path folder);

base::Result<records::Settings> set_share_defaults(AppCore& core, records::ShareFormat format);
base::Result<records::Settings> set_offer_downloads(AppCore& core, bool enabled);
base::Result<records::Settings> set_screenshot_prefs(AppCore& core, records::ScreenshotPlacement placement,
                                                     records::ScreenshotLinks links);

// The Ollama address and model are checked first; a switch to a local engine or writer needs its model
// files ready (looked at only when the stored choice was another).
base::Result<records::Settings> set_pipeline_settings(AppCore& core,
                                                      const records::PipelineSettingsInput& input);

// The same guard as set_root; the project need not exist.
base::Result<records::Settings> set_last(AppCore& core, std::string project, records::RecordingType kind);

// A given folder must be absolute and lie outside the library root (nor contain it); it is created. With
// no folder nothing is watched. On success the projects get their import subfolders (sync_watch_folder).
base::Result<records::Settings> set_watch(AppCore& core, std::optional<std::filesystem::path> folder, bool on,
                                          records::RecordingType kind);

// Opens the import folder; io_error "No import folder is set" without one.
base::Status reveal_watch_folder(AppCore& core);

// The import folder and the root as canonical paths whose missing tail is kept, with any ".." in that
// tail taken out, so that the result names the folder the system would make.
std::filesystem::path resolved_folder(const std::filesystem::path& folder);

// Whether one path lies inside the other, or they are equal, compared name by name.
bool folders_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quorvale::app
