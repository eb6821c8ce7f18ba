/*
 * Checks and saves changes to the settings. A setter validates its input first, then passes a
 * small closure to the core, which applies it to the stored record and answers with the resulting
 * settings or an error. Changes of the root and of the last used project go through
 * with_start_guard, which keeps them apart from a recording. Follow-up work, such as seeding
 * templates or syncing the import folder, runs only after the save has succeeded. The path helpers
 * at the end serve set_watch, which must keep the import folder and the library root apart.
 */
#include "app/settings_operations.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/watch_sync.hpp"
#include "base/failure.hpp"
#include "pipeline/models/model_store.hpp"
#include "storage/file_access.hpp"
#include "storage/languages.hpp"
#include "storage/launchers.hpp"
#include "storage/settings_ollama.hpp"
#include "storage/settings_update.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;

namespace {

using Answer = base::Result<records::Settings>;

// Runs a change of the root or of the last project and kind: under the start flag and the recording lock,
// refused while a recording starts or runs. The status goes out on every path, after every lock is gone.
template <typename Change>
Answer with_start_guard(AppCore& core, Change&& change) {
    // The refusal is the starting value, so a failed claim and an occupied slot both answer
    // AlreadyRecording without code of their own. Only a change that really ran overwrites it.
    Answer result = base::fail(base::AppError::Kind::AlreadyRecording);
    // The claim lives to the end of this block, so no start can claim the flag between the look at
    // the slot and the saved change.
    if (auto claim = core.try_claim_start()) {
        core.with_recording_slot([&](const audio::RecordingSlot& slot) {
            if (slot) {
                // This leaves only the lambda, so the status below is still sent.
                return;
            }
            // The locks are taken in the order start flag, recording slot, settings. Code that
            // needs several of them must keep this order, or two threads could wait for each
            // other.
            storage::SettingsLock held = core.lock_settings();
            result = core.update_settings_locked(held, std::forward<Change>(change));
        });
    }
    core.notify_status();
    return result;
}

base::Status io_refusal(std::string message) {
    return base::fail(base::io_error(std::move(message)));
}

}  // namespace

Answer set_root(AppCore& core, fs::path root) {
    // Capturing root by reference is fine because the guard runs the change before it returns.
    Answer result = with_start_guard(
        core, [&](storage::StoredSettings& stored) { return storage::update_settings_root(stored, root); });
    // A refused change leaves the old root in place, so there is nothing new to seed. By now the
    // guard has released its locks, and the templates are prepared without holding up a recording
    // start.
    if (result) {
        core.prepare_templates();
    }
    return result;
}

Answer set_language(AppCore& core, std::string language) {
    // The check must come before the update, because the closure moves the string away.
    TRY(storage::check_language_choice(language));
    return core.update_settings([&](storage::StoredSettings& stored) {
        return storage::update_settings_language(stored, std::move(language));
    });
}

Answer set_export_dir(AppCore& core, fs::path folder) {
    // A relative path would name a different folder whenever the process's working directory
    // changed.
    if (!folder.is_absolute()) {
        return base::fail(base::io_error("The export folder must be an absolute path"));
    }
    return core.update_settings([&](storage::StoredSettings& stored) {
        return storage::update_settings_export_dir(stored, std::move(folder));
    });
}

Answer set_share_defaults(AppCore& core, records::ShareFormat format) {
    return core.update_settings([&](storage::StoredSettings& stored) {
        return storage::update_settings_share_defaults(stored, format);
    });
}

Answer set_offer_downloads(AppCore& core, bool enabled) {
    return core.update_settings([&](storage::StoredSettings& stored) {
        return storage::update_settings_offer_downloads(stored, enabled);
    });
}

Answer set_screenshot_prefs(AppCore& core, records::ScreenshotPlacement placement,
                            records::ScreenshotLinks links) {
    return core.update_settings([&](storage::StoredSettings& stored) {
        return storage::update_settings_screenshot_prefs(stored, placement, links);
    });
}

Answer set_pipeline_settings(AppCore& core, const records::PipelineSettingsInput& input) {
    // Both values are checked before the update begins, whichever provider is chosen, so a bad
    // address is refused even when the writer is local.
    auto address = TRY(storage::validate_ollama_url(input.ollamaBaseUrl));
    auto model = TRY(storage::validate_ollama_model(input.ollamaModel));
    // The engine checks sit inside the update because they compare the input with the record about
    // to be changed. With whisper already stored, saving again with whisper skips them, even if
    // the model files have gone since.
    return core.update_settings([&](storage::StoredSettings& stored) -> base::Status {
        // The model files are looked at only when the choice switches to a local one.
        if (input.transcription == records::TranscriptionEngine::whisper &&
            stored.settings.transcription != records::TranscriptionEngine::whisper) {
            // Availability is asked before the files, so a build or machine without the engine
            // gets WhisperUnavailable and not a hint to fetch a model.
            if (!core.whisper_available) {
                return base::fail(base::AppError::Kind::WhisperUnavailable);
            }
            if (!pipeline::model_store_ready(*core.whisper_models)) {
                return base::fail(base::AppError::Kind::WhisperModelMissing);
            }
        }
        if (input.transformProvider == records::TransformProvider::local &&
            stored.settings.transformProvider != records::TransformProvider::local) {
            if (!core.writer_server) {
                return base::fail(base::AppError::Kind::WriterUnavailable);
            }
            if (!pipeline::model_store_ready(*core.writer_models)) {
                return base::fail(base::AppError::Kind::WriterModelMissing);
            }
        }
        // Address and model are moved only here, after the last possible refusal.
        return storage::update_settings_pipeline(stored, input.transcription, input.transformProvider,
                                                 std::move(address), std::move(model));
    });
}

Answer set_last(AppCore& core, std::string project, records::RecordingType kind) {
    return with_start_guard(core, [&](storage::StoredSettings& stored) {
        return storage::update_settings_last_used(stored, std::move(project), kind);
    });
}

fs::path resolved_folder(const fs::path& folder) {
    fs::path resolved = storage::canonical_folder_path(folder);
    // A ".." among the missing names climbs out of names that do not exist: take them out, then resolve
    // again, since what remains may reach existing folders or links.
    for (int round = 0; round < 4; ++round) {
        // With no folder "new", "/data/new/../in" becomes "/data/in", which is resolved again in
        // case "in" is a link. The next round finds the path already normal and stops. Four rounds
        // are the limit.
        const fs::path normal = resolved.lexically_normal();
        if (normal == resolved) {
            break;
        }
        resolved = storage::canonical_folder_path(normal);
    }
    return resolved;
}

// Walks both paths in step and reports an overlap when one runs out before a difference. "/a/b"
// and "/a/b/c" overlap, while "/a/b" and "/a/bc" do not, which a plain text prefix test would get
// wrong. An empty path has no names and so overlaps with everything.
bool folders_overlap(const fs::path& a, const fs::path& b) {
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end() && right != b.end(); ++left, ++right) {
        // "/a/b/" iterates as "/", "a", "b" and an empty name. Without this test that empty name
        // would differ from "c" in "/a/b/c" and hide the overlap.
        if (left->empty() || right->empty()) {
            // A trailing separator ends the names.
            return true;
        }
        if (*left != *right) {
            return false;
        }
    }
    return true;
}

Answer set_watch(AppCore& core, std::optional<fs::path> folder, bool on, records::RecordingType kind) {
    if (folder) {
        if (!folder->is_absolute()) {
            return base::fail(base::io_error("The import folder must be an absolute path"));
        }
        // Both sides are resolved first, so that a link or a ".." cannot make a folder inside the
        // library look like one outside it.
        const fs::path root = resolved_folder(core.settings().root);
        const fs::path watch = resolved_folder(*folder);
        if (folders_overlap(root, watch)) {
            return base::fail(base::io_error("Choose a folder outside the Quorvale folder"));
        }
        std::error_code error;
        // The folder is made before the settings change, so a failure here leaves the stored
        // folder as it was. A folder that already exists is no error.
        fs::create_directories(watch, error);
        if (error) {
            return base::fail(base::app_error_from_io(error));
        }
        // A folder written with ".." is kept as the folder that was checked and made, since the names it
        // climbs out of do not exist.
        if (std::ranges::any_of(*folder, [](const fs::path& name) { return name == ".."; })) {
            // Other folders keep the spelling they came with: a path through a link is saved
            // through that link, although its resolved form was the one checked.
            folder = watch;
        }
    }
    Answer result = core.update_settings([&](storage::StoredSettings& stored) {
        return storage::update_settings_watch(stored, std::move(folder), kind, on);
    });
    if (result) {
        sync_watch_folder(core);
    }
    return result;
}

base::Status reveal_watch_folder(AppCore& core) {
    const records::Settings settings = core.settings();
    if (!settings.watchDir) {
        return io_refusal("No import folder is set");
    }
    return storage::open_in_file_manager(*core.launcher, *settings.watchDir);
}

}  // namespace quorvale::app
