#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/json.hpp"
#include "records/enums.hpp"

namespace quorvale::storage {

// "settings.json" as read, before any key is judged: one optional member per key, in key order. Paths,
// texts, booleans, the version and the two recording kinds must already have their JSON type; the other
// keys are kept as parsed values and judged one by one when they are applied. Null counts as absent.
struct RawSettings {
    using Any = std::optional<json::Value>;

    std::optional<std::filesystem::path> root;
    std::optional<std::string> lastProject;
    std::optional<records::RecordingType> lastType;
    Any shortcut;
    Any screenshotShortcut;
    Any hotCorner;
    Any transcription;
    Any transformProvider;
    Any ollamaBaseUrl;
    Any ollamaModel;
    Any screenshotPlacement;
    Any screenshotLinks;
    std::optional<std::string> language;
    Any share;
    std::optional<std::filesystem::path> exportDir;
    std::optional<bool> autoUpdate;
    std::optional<bool> onboarded;
    std::optional<std::filesystem::path> watchDir;
    std::optional<bool> watchOn;
    std::optional<records::RecordingType> watchKind;
    std::optional<bool> offerDownloads;
    Any proxyMode;
    std::optional<std::string> proxyUrl;
    std::optional<std::string> proxyUsername;
    std::optional<std::string> proxyBypass;
    std::optional<std::uint32_t> version;

    static constexpr std::string_view json_name = "RawSettings";
    static constexpr auto json_fields() {
                return std::tuple{
            json::field("root", &RawSettings::root),
            json::field("lastProject", &RawSettings::lastProject),
            json::field("lastType", &RawSettings::lastType),
            json::field("shortcut", &RawSettings::shortcut),
            json::field("screenshotShortcut", &RawSettings::screenshotShortcut),
            json::field("hotCorner", &RawSettings::hotCorner),
            json::field("transcription", &RawSettings::transcription),
            json::field("transformProvider", &RawSettings::transformProvider),
            json::field("ollamaBaseUrl", &RawSettings::ollamaBaseUrl),
            json::field("ollamaModel", &RawSettings::ollamaModel),
            json::field("screenshotPlacement", &RawSettings::screenshotPlacement),
            json::field("screenshotLinks", &RawSettings::screenshotLinks),
            json::field("language", &RawSettings::language),
            json::field("share", &RawSettings::share),
            json::field("exportDir", &RawSettings::exportDir),
            json::field("autoUpdate", &RawSettings::autoUpdate),
            json::field("onboarded", &RawSettings::onboarded),
            json::field("watchDir", &RawSettings::watchDir),
            json::field("watchOn", &RawSettings::watchOn),
            json::field("watchKind", &RawSettings::watchKind),
            json::field("offerDownloads", &RawSettings::offerDownloads),
            json::field("proxyMode", &RawSettings::proxyMode),
            json::field("proxyUrl", &RawSettings::proxyUrl),
            json::field("proxyUsername", &RawSettings::proxyUsername),
            json::field("proxyBypass", &RawSettings::proxyBypass),
            json::field("version", &RawSettings::version),
        };
    }
};

// One JSON value with only space, tab, CR and LF around it: an object (unknown members skipped, each key at
// most once) or an array of exactly 26 values in key order. A byte-order mark is not white space.
std::expected<RawSettings, json::ReadError> deserialize_raw_settings(std::string_view text);

}  // namespace quorvale::storage
