/*
 * Applies each kind of settings change through one shared template, update. A public function only
 * supplies a lambda that sets its fields on a copy; update prepares the root, checks, saves and
 * replaces around it. Strings and paths arrive by value and are moved into the copy, which works
 * because update runs the lambda once.
 */
#include "storage/settings_update.hpp"

#include "base/failure.hpp"
#include "storage/library_root.hpp"
#include "storage/project_names.hpp"
#include "storage/settings_save.hpp"

namespace quorvale::storage {
namespace {

// Copy, change, check, save, replace.
template <typename Change>
base::Status update(StoredSettings& stored, Change change) {
    // The steps work on this copy, so one that fails before the replacement loses only the copy.
    Settings copy = clone_settings(stored.settings);
    change(copy);
    // Every change brings back a library root that was deleted since.
    auto root = TRY(prepare_root(copy.root));
    copy.root = std::move(root);
    // Checked on every change, so even switching autoUpdate fails while the held lastProject is
    // not a valid name.
    TRY(validate_project_name(copy.lastProject));
    if (!stored.path) {
        // The change holds for this run only, and the answer says so.
        stored.settings = std::move(copy);
        // The held record is already replaced at this point, so this failure, unlike those of the
        // steps before it, does not mean that the change was dropped.
        return base::fail(settings_not_saved(stored.memory_only_reason));
    }
    // Saving before replacing keeps memory in step with the file: when the write fails, TRY
    // returns and the held record still has the old values.
    TRY(save_settings(*stored.path, copy));
    stored.settings = std::move(copy);
    return {};
}

}  // namespace

base::Status update_settings_auto_update(StoredSettings& stored, bool enabled) {
    return update(stored, [&](Settings& s) { s.autoUpdate = enabled; });
}

base::Status update_settings_last_project(StoredSettings& stored, std::string project) {
    return update(stored, [&](Settings& s) { s.lastProject = std::move(project); });
}

base::Status update_settings_last_project_inbox(StoredSettings& stored) {
    // The fixed name goes through the same check in update as a name given by a caller.
    return update(stored, [](Settings& s) { s.lastProject = "Inbox"; });
}

base::Status update_settings_pipeline(StoredSettings& stored, records::TranscriptionEngine transcription,
                                      records::TransformProvider provider, std::string ollama_base_url,
                                      std::string ollama_model) {
    // The four fields share one save, so the file never pairs a new provider with the previous
    // address or model. Both texts are stored as given; validate_ollama_url and
    // validate_ollama_model are not called here.
    return update(stored, [&](Settings& s) {
        s.transcription = transcription;
        s.transformProvider = provider;
        s.ollamaBaseUrl = std::move(ollama_base_url);
        s.ollamaModel = std::move(ollama_model);
    });
}

base::Status update_settings_shortcut(StoredSettings& stored, std::string accelerator) {
    return update(stored, [&](Settings& s) { s.shortcut = std::move(accelerator); });
}

base::Status update_settings_hot_corner(StoredSettings& stored, bool enabled, records::Corner corner,
                                        records::Modifier modifier) {
    return update(stored, [&](Settings& s) {
        s.hotCorner = records::HotCornerConfig{enabled, corner, modifier};
    });
}

base::Status update_settings_screenshot_shortcut(StoredSettings& stored, std::string accelerator) {
    return update(stored, [&](Settings& s) { s.screenshotShortcut = std::move(accelerator); });
}

base::Status update_settings_last_used(StoredSettings& stored, std::string project,
                                       records::RecordingType kind) {
    // One save for both, so a failure cannot leave the new project beside the old kind.
    return update(stored, [&](Settings& s) {
        s.lastProject = std::move(project);
        s.lastType = kind;
    });
}

base::Status update_settings_language(StoredSettings& stored, std::string language) {
    return update(stored, [&](Settings& s) { s.language = std::move(language); });
}

base::Status update_settings_export_dir(StoredSettings& stored, std::filesystem::path folder) {
    // The folder is only recorded here; the root preparation in update concerns the library root,
    // not this path.
    return update(stored, [&](Settings& s) { s.exportDir = std::move(folder); });
}

base::Status update_settings_share_defaults(StoredSettings& stored, records::ShareFormat format) {
    return update(stored, [&](Settings& s) { s.share.format = format; });
}

base::Status update_settings_offer_downloads(StoredSettings& stored, bool enabled) {
    return update(stored, [&](Settings& s) { s.offerDownloads = enabled; });
}

base::Status update_settings_screenshot_prefs(StoredSettings& stored, records::ScreenshotPlacement placement,
                                              records::ScreenshotLinks links) {
    return update(stored, [&](Settings& s) {
        s.screenshotPlacement = placement;
        s.screenshotLinks = links;
    });
}

base::Status update_settings_root(StoredSettings& stored, std::filesystem::path root) {
    // update passes this path to prepare_root and stores what comes back, so the saved root can
    // differ in form from the one given.
    return update(stored, [&](Settings& s) { s.root = std::move(root); });
}

base::Status update_settings_proxy(StoredSettings& stored, records::ProxyMode mode, std::string url,
                                   std::string username, std::string bypass) {
    // The texts are stored whatever the mode is, so a caller that changes only the mode must pass
    // the current texts again to keep them.
    return update(stored, [&](Settings& s) {
        s.proxyMode = mode;
        s.proxyUrl = std::move(url);
        s.proxyUsername = std::move(username);
        s.proxyBypass = std::move(bypass);
    });
}

base::Status update_settings_watch(StoredSettings& stored, std::optional<std::filesystem::path> folder,
                                   records::RecordingType kind, bool enabled) {
    return update(stored, [&](Settings& s) {
        // With enabled true but no folder, watchOn becomes false and watchDir is cleared, while
        // the kind is still stored.
        s.watchOn = enabled && folder.has_value();
        s.watchDir = std::move(folder);
        s.watchKind = kind;
    });
}

base::Status update_settings_onboarded(StoredSettings& stored) {
    return update(stored, [](Settings& s) { s.onboarded = true; });
}

}  // namespace quorvale::storage
