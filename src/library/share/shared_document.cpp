/*
 * Gathers what one recording's share will hold, according to the options. The screenshots are
 * settled first, because the Markdown of both text parts is rewritten against their names. Audio
 * follows, then a check that anything was found at all, and last the labels for the page.
 */
#include "library/share/shared_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/failure.hpp"
#include "library/share/share_markdown.hpp"
#include "storage/file_access.hpp"
#include "storage/recording_title.hpp"
#include "storage/share_preview.hpp"

namespace quorvale::library::share {
namespace {

using base::AppError;

bool is_missing_document(const AppError& error) {
    return error.kind() == AppError::Kind::DocumentNotFound;
}

std::vector<SharedShot> chosen_shots(const std::filesystem::path& folder,
                                     const std::optional<std::vector<std::string>>& chosen) {
    // No list keeps every screenshot, while an empty list keeps none. Names that match no
    // screenshot are ignored, and the order stays that of the recording, not of the list.
    std::vector<SharedShot> shots = recording_screenshots(folder);
    if (chosen) {
        std::erase_if(shots, [&](const SharedShot& shot) {
            return std::find(chosen->begin(), chosen->end(), shot.file) == chosen->end();
        });
    }
    return shots;
}

}  // namespace

base::Result<SharedDocument> share_document(const storage::RecordingLocation& location,
                                            const records::ShareOptions& options) {
    SharedDocument document;
    document.shots = chosen_shots(location.path, options.shots);
    // The transparent comparison lets `contains` take a `string_view` directly.
    std::set<std::string, std::less<>> shared_names;
    for (const SharedShot& shot : document.shots) {
        shared_names.insert(shot.file);
    }
    // Holds `shared_names` by reference, so it must not outlive this function.
    const ShotInclusion include = [&](std::string_view file) { return shared_names.contains(file); };

    if (options.output && location.output) {
        auto text = storage::read_recording_text(location, *location.output);
        // A missing document is passed over; any other read error ends the share.
        if (!text && !is_missing_document(text.error())) {
            return base::fail(text.error());
        }
        if (text) {
            document.parts.push_back({*location.output, share_markdown(*text, include)});
        }
    }
    if (options.transcript) {
        auto text = TRY(storage::read_transcript_text(location));
        // An empty result without an error means there is no transcript, and the part is left out.
        if (text) {
            document.parts.push_back(
                {std::string(storage::transcript_file_name), share_markdown(*text, include)});
        }
    }
    // A page cannot carry the audio, so choosing audio alone with the HTML format ends in the
    // error below.
    if (options.audio && options.format == records::ShareFormat::zip) {
        std::filesystem::path audio = location.path / std::string(storage::audio_file_name);
        if (storage::is_plain_file(audio)) {
            document.audio = std::move(audio);
        }
    }
    // Tests what was found, not what was ticked, so options that match nothing also fail here.
    if (document.parts.empty() && document.shots.empty() && !document.audio) {
        return base::fail(AppError::Kind::Io, "Choose at least one part to share");
    }
    document.meta = fmt::format("{} \u00B7 {}", location.project, storage::recording_title(location));
    // A missing title and an empty one both fall back to the untitled name.
    document.title = location.title && !location.title->empty() ? *location.title
                                                                : std::string(storage::untitled_recording);
    return document;
}

}  // namespace quorvale::library::share
