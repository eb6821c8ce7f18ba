/*
 * Turns the settings file into usable settings, whatever state the file is in. Loading reads the
 * bytes under a cap, checks the encoding, parses them into raw optional values and lays these over
 * the defaults one key at a time. Whether the result keeps its path decides if later changes can
 * be saved: it is dropped only when an existing file couldn't be read for a reason other than
 * size.
 */
#include "storage/settings_load.hpp"

#include <optional>
#include <string>

#include "base/io_error_kind.hpp"
#include "base/io_refusal.hpp"
#include "net/proxy/proxy_input.hpp"
#include "platform/accelerator.hpp"
#include "storage/file_access.hpp"
#include "storage/languages.hpp"
#include "storage/library_root.hpp"
#include "storage/project_names.hpp"
#include "storage/settings_ollama.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace fs = std::filesystem;
namespace {

// An absent value and one of the wrong type both come back as none, so callers treat them alike.
template <typename T>
std::optional<T> read_as(const std::optional<json::Value>& value) {
    if (!value) {
        return std::nullopt;
    }
    auto read = json::from_value<T>(*value);
    if (!read) {
        return std::nullopt;
    }
    return std::move(*read);
}

// Leaves the field untouched unless the whole value converts, so a default is never half
// overwritten.
template <typename T>
void apply_value(T& field, const std::optional<json::Value>& value) {
    if (auto read = read_as<T>(value)) {
        field = std::move(*read);
    }
}

// A shortcut is kept only when it is a string that parses; it is kept trimmed.
void apply_shortcut(std::string& field, const std::optional<json::Value>& value) {
    if (!value || !value->is_string()) {
        return;
    }
    const auto& text = value->get_ref<const std::string&>();
    // The text is parsed as given but stored trimmed, so surrounding space doesn't end up in the
    // settings.
    if (platform::parse_accelerator(text)) {
        field = std::string(platform::trim_accelerator(text));
    }
}

// The check returns the text to store, not just a verdict, so what is kept may be a normalised
// form of the input.
template <typename Check>
void apply_checked_string(std::string& field, const std::optional<json::Value>& value, Check check) {
    if (!value || !value->is_string()) {
        return;
    }
    if (auto checked = check(value->get_ref<const std::string&>())) {
        field = std::move(*checked);
    }
}

// The counterpart of apply_checked_string for values already parsed as text, where no type test is
// needed.
template <typename Check>
void apply_checked_text(std::string& field, const std::optional<std::string>& value, Check check) {
    if (!value) {
        return;
    }
    if (auto checked = check(*value)) {
        field = std::move(*checked);
    }
}

// A relative path is refused because its meaning would depend on the directory the program was
// started in.
std::optional<fs::path> absolute_display_path(const std::optional<fs::path>& path) {
    if (!path || !path->is_absolute()) {
        return std::nullopt;
    }
    return display_path(*path);
}

void set_aside(const fs::path& path) {
    // The first free name: a file kept earlier is never replaced, and the rename itself refuses a taken
    // one. A failed rename leaves the file where it is; the defaults load either way.
    for (int number = 1; number < 1000; ++number) {
        auto renamed = rename_no_replace(path, corrupt_settings_path(path, number));
        // A successful rename gives no kind, which differs from both "taken" kinds and so ends the
        // loop, as does any other failure. Only a taken name leads to the next number, up to 999.
        const auto kind = renamed ? std::nullopt : renamed.error().io_kind();
        if (kind != base::IoErrorKind::AlreadyExists && kind != base::IoErrorKind::DirectoryNotEmpty) {
            return;
        }
    }
}

// The name of the failure that kept the file from being read, as a save error shows it.
std::string unread_reason(const base::AppError& error) {
    // The I/O kind is preferred, then the refusal; an error with neither gets the general name.
    if (auto kind = error.io_kind()) {
        return std::string(base::io_error_kind_name(*kind));
    }
    if (auto refusal = error.io_refusal()) {
        return std::string(base::io_refusal_name(*refusal));
    }
    return "Other";
}

}  // namespace

fs::path corrupt_settings_path(const fs::path& path, int number) {
    fs::path corrupt = path;
    corrupt += ".corrupt";
    // The first name has no number: 1 gives "settings.json.corrupt" and 2 gives
    // "settings.json.corrupt-2".
    if (number > 1) {
        corrupt += "-" + std::to_string(number);
    }
    return corrupt;
}

Settings apply_raw_settings(Settings settings, const RawSettings& raw) {
    // The path check runs first, so the raw root is known to be present when it is dereferenced.
    // The root has to be absolute and also preparable; otherwise the default root stays.
    if (auto root = absolute_display_path(raw.root); root && prepare_root(*raw.root)) {
        settings.root = std::move(*root);
    }
    if (raw.lastProject && validate_project_name(*raw.lastProject)) {
        settings.lastProject = *raw.lastProject;
    }
    if (raw.lastType) {
        settings.lastType = *raw.lastType;
    }
    apply_shortcut(settings.shortcut, raw.shortcut);
    apply_shortcut(settings.screenshotShortcut, raw.screenshotShortcut);
    apply_value(settings.hotCorner, raw.hotCorner);
    apply_value(settings.transcription, raw.transcription);
    apply_value(settings.transformProvider, raw.transformProvider);
    apply_checked_string(settings.ollamaBaseUrl, raw.ollamaBaseUrl, validate_ollama_url);
    apply_checked_string(settings.ollamaModel, raw.ollamaModel, validate_ollama_model);
    apply_value(settings.screenshotPlacement, raw.screenshotPlacement);
    apply_value(settings.screenshotLinks, raw.screenshotLinks);
    if (raw.language && is_language_choice(*raw.language)) {
        settings.language = *raw.language;
    }
    apply_value(settings.share, raw.share);
    // Unlike the library root, this folder is only checked for being absolute; nothing here
    // creates it or requires it to exist.
    if (auto folder = absolute_display_path(raw.exportDir)) {
        settings.exportDir = std::move(folder);
    }
    if (raw.autoUpdate) {
        settings.autoUpdate = *raw.autoUpdate;
    }
    // A file written before onboarding was recorded belongs to someone who has used the program.
    settings.onboarded = raw.onboarded.value_or(true);
    // Watching depends on an accepted folder: a stored watchOn of true is ignored when watchDir is
    // missing or relative, so watching is never on because of the file alone.
    if (auto folder = absolute_display_path(raw.watchDir)) {
        settings.watchDir = std::move(folder);
        settings.watchOn = raw.watchOn.value_or(true);
    } else {
        settings.watchOn = false;
    }
    if (raw.watchKind) {
        settings.watchKind = *raw.watchKind;
    }
    if (raw.offerDownloads) {
        settings.offerDownloads = *raw.offerDownloads;
    }
    apply_value(settings.proxyMode, raw.proxyMode);
    apply_checked_text(settings.proxyUrl, raw.proxyUrl, net::validate_proxy_url);
    apply_checked_text(settings.proxyUsername, raw.proxyUsername, [](std::string_view text) {
        return net::validate_proxy_text(text, net::max_proxy_username_bytes);
    });
    apply_checked_text(settings.proxyBypass, raw.proxyBypass, net::validate_proxy_bypass);
    // Runs after both the mode and the address are applied, because it judges the pair. Manual
    // mode with a missing or rejected address would have no proxy to use, so it falls back to the
    // system's.
    if (settings.proxyMode == records::ProxyMode::manual && settings.proxyUrl.empty()) {
        settings.proxyMode = records::ProxyMode::system;
    }
    if (raw.version) {
        settings.version = *raw.version;
    }
    return settings;
}

StoredSettings load_settings(fs::path path, Settings defaults) {
    auto bytes = read_file_capped(path, settings_file_cap);
    if (!bytes) {
        // Nothing exists to protect, so the path is kept and a later save can create the file.
        if (is_not_found(bytes.error())) {
            return StoredSettings{std::move(defaults), std::move(path)};
        }
        // An oversized file is known to be unusable and is moved away, so its path stays usable.
        // Other read failures say nothing about the content, so the file is left alone and the
        // path is given up.
        if (bytes.error().io_refusal() != base::IoRefusal::TooLarge) {
            return StoredSettings{std::move(defaults), std::nullopt, unread_reason(bytes.error())};
        }
        // Must come before the path is moved into the result, as the rename still needs it.
        set_aside(path);
        return StoredSettings{std::move(defaults), std::move(path)};
    }
    std::optional<RawSettings> raw;
    // Encoding is checked before parsing; bad encoding and a failed parse both leave raw empty and
    // share the handling below.
    if (text::is_valid_utf8(*bytes)) {
        if (auto parsed = deserialize_raw_settings(*bytes)) {
            raw = std::move(*parsed);
        }
    }
    if (!raw) {
        set_aside(path);
        return StoredSettings{std::move(defaults), std::move(path)};
    }
    // From here single bad values only cost their own key; the file stays in place and isn't
    // rewritten by loading.
    Settings settings = apply_raw_settings(std::move(defaults), *raw);
    return StoredSettings{std::move(settings), std::move(path)};
}

}  // namespace quorvale::storage
