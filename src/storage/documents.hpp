#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "records/records.hpp"

namespace quorvale::storage {

inline constexpr std::string_view audio_file_name = "audio.m4a";
// The audio while it is written; renamed to "audio.m4a" once complete.
inline constexpr std::string_view partial_audio_file_name = "audio.m4a.partial";
inline constexpr std::string_view transcript_file_name = "transcript.md";
inline constexpr std::string_view summary_file_name = "summary.md";
inline constexpr std::string_view prompt_file_name = "prompt.md";

// A resolved recording.
struct RecordingLocation {
    std::filesystem::path path;  // root / project / folder
    std::string project;         // the stored folder name
    std::string folder;
    std::optional<std::string> title;
    std::optional<std::string> output;  // "summary.md" or "prompt.md" when that file is there
    std::optional<records::RecordingType> kind;

    friend bool operator==(const RecordingLocation&, const RecordingLocation&) = default;
};

// The written document of a recording kind: "prompt.md" for prompts, else "summary.md".
std::string_view document_name_for(records::RecordingType kind);

// "transcript.md" when the transcript is wanted; else the kind's document from "pipeline.json", or
// AppError::DocumentNotFound "output" when that does not read.
base::Result<std::string> output_document_name(const std::filesystem::path& recording_folder,
                                               bool transcript_wanted);

// One document of a recording, read with the 4 MiB cap.
base::Result<records::RecordingDoc> read_recording_doc(const std::filesystem::path& root,
                                                       std::string_view project, std::string_view folder,
                                                       records::DocKind kind);

// A named text of a resolved recording (a bare file name), read with the 4 MiB cap.
base::Result<std::string> read_recording_text(const RecordingLocation& location, std::string_view name);

// The transcript, none when "transcript.md" is not a plain file.
base::Result<std::optional<std::string>> read_transcript_text(const RecordingLocation& location);

// The first 4,096 bytes of a file as text, ill-formed UTF-8 replaced; none on any failure.
std::optional<std::string> read_text_prefix(const std::filesystem::path& path);

// The title: from the written document, else the import's title, else the transcript's first line.
std::optional<std::string> document_title(const std::filesystem::path& recording_folder,
                                          const std::optional<records::PipelineState>& state);
// The same, for a caller that has read the folder's "import.json" already.
std::optional<std::string> document_title(const std::filesystem::path& recording_folder,
                                          const std::optional<records::PipelineState>& state,
                                          const std::optional<records::ImportInfo>& import_info);

// A recording folder: the project folder found ignoring case, then a real folder of a recording folder's
// name inside it. Nothing inside the recording is read.
struct RecordingPlace {
    std::filesystem::path path;  // root / project / folder
    std::string project;         // the stored folder name
};
base::Result<RecordingPlace> locate_recording(const std::filesystem::path& root, std::string_view project,
                                              std::string_view folder);

// InvalidRoot unless the library root is an absolute path.
base::Status check_absolute_root(const std::filesystem::path& root);

// Resolves project (ignoring case) and folder to a recording with its title, document and kind.
base::Result<RecordingLocation> resolve_recording(const std::filesystem::path& root, std::string_view project,
                                                  std::string_view folder);

// Whether a name read from a file is a bare file name that stays inside its folder.
bool is_bare_file_name(std::string_view name);

}  // namespace quorvale::storage
