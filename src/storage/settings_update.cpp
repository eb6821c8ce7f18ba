#include "storage/settings_update.hpp"

#include "storage/library_root.hpp"
#include "storage/project_names.hpp"
#include "storage/settings_save.hpp"

namespace quorvale::storage {
namespace {

// Copy, change, check, save, replace.
template <typename Change>
app::Status update(StoredSettings& stored, Change change) {
    Settings copy = clone_settings(stored.settings);
    change(copy);
    // Every change brings back a library root that was deleted since.
    auto root = prepare_root(copy.root);
    if (!root) {
        return app::fail(root.error());
    }
    copy.root = std::move(*root);
    if (auto name = validate_project_name(copy.lastProject); !name) {
        return app::fail(name.error());
    }
    if (stored.path) {
        if (auto saved = save_settings(*stored.path, copy); !saved) {
            return saved;
        }
    }
    stored.settings = std::move(copy);
    return {};
}

}  // namespace

app::Status update_settings_auto_update(StoredSettings& stored, bool enabled) {
    return update(stored, [&](Settings& s) { s.autoUpdate = enabled; });
}

app::Status update_settings_last_project(StoredSettings& stored, std::string project) {
    return update(stored, [&](Settings& s) { s.lastProject = std::move(project); });
}

app::Status update_settings_last_project_inbox(StoredSettings& stored) {
    return update(stored, [](Settings& s) { s.lastProject = "Inbox"; });
}

app::Status update_settings_pipeline(StoredSettings& stored, ipc::TranscriptionEngine transcription,
                                     ipc::TransformProvider provider, std::string ollama_base_url,
                                     std::string ollama_model) {
    return update(stored, [&](Settings& s) {
        s.transcription = transcription;
        s.transformProvider = provider;
        s.ollamaBaseUrl = std::move(ollama_base_url);
        s.ollamaModel = std::move(ollama_model);
    });
}

app::Status update_settings_shortcut(StoredSettings& stored, std::string accelerator) {
    return update(stored, [&](Settings& s) { s.shortcut = std::move(accelerator); });
}

app::Status update_settings_hot_corner(StoredSettings& stored, bool enabled, ipc::Corner corner,
                                       ipc::Modifier modifier) {
    return update(stored, [&](Settings& s) {
        s.hotCorner = ipc::HotCornerConfig{enabled, corner, modifier};
    });
}

app::Status update_settings_screenshot_shortcut(StoredSettings& stored, std::string accelerator) {
    return update(stored, [&](Settings& s) { s.screenshotShortcut = std::move(accelerator); });
}

app::Status update_settings_last_used(StoredSettings& stored, std::string project, ipc::RecordingType kind) {
    return update(stored, [&](Settings& s) {
        s.lastProject = std::move(project);
        s.lastType = kind;
    });
}

app::Status update_settings_language(StoredSettings& stored, std::string language) {
    return update(stored, [&](Settings& s) { s.language = std::move(language); });
}

app::Status update_settings_export_dir(StoredSettings& stored, std::filesystem::path folder) {
    return update(stored, [&](Settings& s) { s.exportDir = std::move(folder); });
}

app::Status update_settings_share_defaults(StoredSettings& stored, ipc::ShareFormat format) {
    return update(stored, [&](Settings& s) { s.share.format = format; });
}

app::Status update_settings_offer_downloads(StoredSettings& stored, bool enabled) {
    return update(stored, [&](Settings& s) { s.offerDownloads = enabled; });
}

app::Status update_settings_screenshot_prefs(StoredSettings& stored, ipc::ScreenshotPlacement placement,
                                             ipc::ScreenshotLinks links) {
    return update(stored, [&](Settings& s) {
        s.screenshotPlacement = placement;
        s.screenshotLinks = links;
    });
}

app::Status update_settings_root(StoredSettings& stored, std::filesystem::path root) {
    return update(stored, [&](Settings& s) { s.root = std::move(root); });
}

app::Status update_settings_proxy(StoredSettings& stored, ipc::ProxyMode mode, std::string url,
                                  std::string username, std::string bypass) {
    return update(stored, [&](Settings& s) {
        s.proxyMode = mode;
        s.proxyUrl = std::move(url);
        s.proxyUsername = std::move(username);
        s.proxyBypass = std::move(bypass);
    });
}

app::Status update_settings_watch(StoredSettings& stored, std::optional<std::filesystem::path> folder,
                                  ipc::RecordingType kind, bool enabled) {
    return update(stored, [&](Settings& s) {
        s.watchOn = enabled && folder.has_value();
        s.watchDir = std::move(folder);
        s.watchKind = kind;
    });
}

app::Status update_settings_onboarded(StoredSettings& stored) {
    return update(stored, [](Settings& s) { s.onboarded = true; });
}

}  // namespace quorvale::storage
