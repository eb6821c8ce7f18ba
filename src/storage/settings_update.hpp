#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "records/enums.hpp"
#include "storage/settings.hpp"

// One operation per kind of change. The caller holds the settings mutex for the whole call. Each works on a
// copy: change it, make sure the library root exists (the copy keeps the root's canonical form), check the
// last project's name, write the file when there is one, and only then replace the held record. A failure
// leaves the held settings as they were. The values' own checks (shortcut syntax, proxy address, language,
// absolute folders) belong to the callers.
namespace quorvale::storage {

base::Status update_settings_auto_update(StoredSettings& stored, bool enabled);
base::Status update_settings_last_project(StoredSettings& stored, std::string project);
base::Status update_settings_last_project_inbox(StoredSettings& stored);
base::Status update_settings_pipeline(StoredSettings& stored, records::TranscriptionEngine transcription,
                                     records::TransformProvider provider, std::string ollama_base_url,
                                     std::string ollama_model);
base::Status update_settings_shortcut(StoredSettings& stored, std::string accelerator);
base::Status update_settings_hot_corner(StoredSettings& stored, bool enabled, records::Corner corner,
                                       records::Modifier modifier);
base::Status update_settings_screenshot_shortcut(StoredSettings& stored, std::string accelerator);
base::Status update_settings_last_used(StoredSettings& stored, std::string project,
                                       records::RecordingType kind);
base::Status update_settings_language(StoredSettings& stored, std::string language);
base::Status update_settings_export_dir(StoredSettings& stored, std::filesystem::path folder);
base::Status update_settings_share_defaults(StoredSettings& stored, records::ShareFormat format);
base::Status update_settings_offer_downloads(StoredSettings& stored, bool enabled);
base::Status update_settings_screenshot_prefs(StoredSettings& stored, records::ScreenshotPlacement placement,
                                             records::ScreenshotLinks links);
base::Status update_settings_root(StoredSettings& stored, std::filesystem::path root);
base::Status update_settings_proxy(StoredSettings& stored, records::ProxyMode mode, std::string url,
                                  std::string username, std::string bypass);
// Watching is on only when the flag is set and a folder is given.
base::Status update_settings_watch(StoredSettings& stored, std::optional<std::filesystem::path> folder,
                                  records::RecordingType kind, bool enabled);
base::Status update_settings_onboarded(StoredSettings& stored);

}  // namespace quorvale::storage
