#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "records/records.hpp"
#include "library/screenshots.hpp"
#include "storage/documents.hpp"

namespace quorvale::library::share {

// One shared document: its file name in the recording folder and its text with the screenshot links
// brought into line with the shared screenshots.
struct SharedPart {
    std::string name;  // "summary.md", "prompt.md" or "transcript.md"
    std::string markdown;
};

// A screenshot that is shared: its file name, full path and offset in the recording.
using SharedShot = ShotFile;

// What a share of one recording holds, read from its folder.
struct SharedDocument {
    std::string title;  // the recording's title, or "Untitled recording"
    std::string meta;   // project name · kind · date · length
    std::vector<SharedPart> parts;  // the written document first, then the transcript
    std::vector<SharedShot> shots;  // in the order of "screenshots.json"
    std::optional<std::filesystem::path> audio;
};

// Reads the parts the options pick. A chosen document that cannot be read fails the share with its error;
// a missing one is left out, as are screenshots whose files are gone. Nothing chosen that exists fails
// with "Choose at least one part to share".
base::Result<SharedDocument> share_document(const storage::RecordingLocation& location,
                                           const records::ShareOptions& options);

}  // namespace quorvale::library::share
