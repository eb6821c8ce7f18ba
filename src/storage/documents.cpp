/*
 * Finds recordings under a library root and reads their texts and titles. A project and folder
 * name are turned into a checked path first, then the state in the recording's folder decides
 * which written document belongs to it. Full reads go through read_document, which reports
 * failures; title reads take a short prefix and turn a failure into "no title", so the next source
 * is tried. Nothing is cached: each call looks at the disk again.
 */
#include "storage/documents.hpp"

#include "base/failure.hpp"
#include "storage/file_access.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/project_names.hpp"
#include "storage/projects.hpp"
#include "storage/recording_files.hpp"
#include "storage/recording_folders.hpp"
#include "storage/titles.hpp"
#include "text/unicode.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using base::AppError;

base::AppError relative_root() {
    return AppError(AppError::Kind::InvalidRoot, "The root folder must be an absolute path");
}

// Reads a document with the 4 MiB cap: "NotFound" becomes DocumentNotFound, text must be UTF-8.
base::Result<std::string> read_document(const fs::path& path, std::string_view name) {
    auto bytes = read_file_capped(path, document_cap);
    if (!bytes) {
        if (is_not_found(bytes.error())) {
            return base::fail(AppError::Kind::DocumentNotFound, std::string(name));
        }
        // Other failures, such as a file over the cap, keep their own error, so a caller can tell
        // them from a missing document.
        return base::fail(bytes.error());
    }
    if (!text::is_valid_utf8(*bytes)) {
        return base::fail(base::io_error("invalid UTF-8"));
    }
    return std::move(*bytes);
}

std::optional<std::string> written_document_title(const fs::path& recording_folder,
                                                  const std::optional<records::PipelineState>& state) {
    // Without a state the kind is unknown, and so is the name of the document to look in.
    if (!state) {
        return std::nullopt;
    }
    auto text = read_text_prefix(recording_folder / std::string(document_name_for(state->kind)));
    if (!text) {
        return std::nullopt;
    }
    return first_line_title(*text);
}

std::optional<std::string> import_or_transcript_title(const fs::path& recording_folder,
                                                      const std::optional<records::ImportInfo>& import_info) {
    if (import_info && import_info->title && !text::trim(*import_info->title).empty()) {
        // Trimming only decides whether the title is blank; the title is handed on as stored, with
        // its outer white space.
        return import_info->title;
    }
    auto transcript = read_text_prefix(recording_folder / std::string(transcript_file_name));
    if (!transcript) {
        return std::nullopt;
    }
    return transcript_title(*transcript);
}

}  // namespace

std::string_view document_name_for(records::RecordingType kind) {
    return kind == records::RecordingType::prompt ? prompt_file_name : summary_file_name;
}

bool is_bare_file_name(std::string_view name) {
    // A '/' would lead into another folder, and a NUL byte would cut the name short in system
    // calls that take C strings.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

base::Result<std::string> output_document_name(const fs::path& recording_folder, bool transcript_wanted) {
    if (transcript_wanted) {
        return std::string(transcript_file_name);
    }
    const auto state = read_pipeline_state(recording_folder);
    if (!state) {
        return base::fail(AppError::Kind::DocumentNotFound, "output");
    }
    return std::string(document_name_for(state->kind));
}

base::Result<records::RecordingDoc> read_recording_doc(const fs::path& root, std::string_view project,
                                                       std::string_view folder, records::DocKind kind) {
    if (!root.is_absolute()) {
        return base::fail(relative_root());
    }
    // The project name is checked before it becomes part of a path.
    TRY(validate_project_name(project));
    const fs::path project_folder = root / std::string(project);
    const fs::path recording_folder = project_folder / std::string(folder);
    // The folder name must parse before the disk is looked at, since || stops at the first true
    // test. Both levels must be real folders, so a link in either place is answered with
    // RecordingNotFound.
    if (!parse_recording_folder_name(folder) || !is_real_folder(project_folder) ||
        !is_real_folder(recording_folder)) {
        return base::fail(AppError::Kind::RecordingNotFound);
    }
    auto name = TRY(output_document_name(recording_folder, kind == records::DocKind::transcript));
    const fs::path path = recording_folder / name;
    auto content = TRY(read_document(path, name));
    return records::RecordingDoc{std::move(name), path, std::move(content)};
}

base::Result<std::string> read_recording_text(const RecordingLocation& location, std::string_view name) {
    if (!is_bare_file_name(name)) {
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidInput));
    }
    std::error_code error;
    // Resolving the folder first separates two failures: a recording that is gone gives
    // RecordingNotFound, while a missing text inside it gives DocumentNotFound.
    const fs::path folder = fs::canonical(location.path, error);
    if (error) {
        return base::fail(AppError::Kind::RecordingNotFound);
    }
    return read_document(folder / std::string(name), name);
}

base::Result<std::optional<std::string>> read_transcript_text(const RecordingLocation& location) {
    // An absent transcript is a successful empty result. One that is there but cannot be read, is
    // too large or is not UTF-8 is an error.
    if (!is_plain_file(location.path / std::string(transcript_file_name))) {
        return std::optional<std::string>();
    }
    auto text = TRY(read_recording_text(location, transcript_file_name));
    return std::optional<std::string>(std::move(text));
}

std::optional<std::string> read_text_prefix(const fs::path& path) {
    auto bytes = read_file_prefix(path, title_prefix_bytes);
    if (!bytes) {
        return std::nullopt;
    }
    // The cut at the byte limit can split a multi-byte character, so the text is repaired here and
    // not refused as read_document would do.
    return text::utf8_lossy(*bytes);
}

std::optional<std::string> document_title(const fs::path& recording_folder,
                                          const std::optional<records::PipelineState>& state) {
    // "import.json" is read only when the written document gives no title.
    if (auto title = written_document_title(recording_folder, state)) {
        return title;
    }
    return import_or_transcript_title(recording_folder, read_import_info(recording_folder));
}

std::optional<std::string> document_title(const fs::path& recording_folder,
                                          const std::optional<records::PipelineState>& state,
                                          const std::optional<records::ImportInfo>& import_info) {
    if (auto title = written_document_title(recording_folder, state)) {
        return title;
    }
    return import_or_transcript_title(recording_folder, import_info);
}

base::Result<RecordingPlace> locate_recording(const fs::path& root, std::string_view project,
                                              std::string_view folder) {
    auto stored_project = TRY(resolve_project(root, project));
    // The path is built from the stored project name, not from the caller's spelling, which may
    // differ in case.
    fs::path path = root / stored_project / std::string(folder);
    if (!parse_recording_folder_name(folder) || !is_real_folder(path)) {
        return base::fail(AppError::Kind::RecordingNotFound);
    }
    return RecordingPlace{std::move(path), std::move(stored_project)};
}

base::Status check_absolute_root(const fs::path& root) {
    if (!root.is_absolute()) {
        return base::fail(relative_root());
    }
    return {};
}

base::Result<RecordingLocation> resolve_recording(const fs::path& root, std::string_view project,
                                                  std::string_view folder) {
    TRY(check_absolute_root(root));
    auto place = TRY(locate_recording(root, project, folder));
    // This refers into place, which must stay alive until the end; moving place.project out below
    // does not touch it.
    const fs::path& path = place.path;
    const auto state = read_pipeline_state(path);
    RecordingLocation location{path, std::move(place.project), std::string(folder), {}, {}, {}};
    if (state) {
        const std::string_view name = document_name_for(state->kind);
        // The kind is set from the state even when the document is not there yet; output then
        // stays empty.
        if (is_plain_file(path / std::string(name))) {
            location.output = std::string(name);
        }
        location.kind = state->kind;
    } else {
        // With no readable state the files decide, and a summary wins when both exist. Only
        // "prompt.md" gives a kind: document_name_for maps every other kind to "summary.md", so
        // that name does not tell which one it was.
        for (const std::string_view name : {summary_file_name, prompt_file_name}) {
            if (is_plain_file(path / std::string(name))) {
                location.output = std::string(name);
                break;
            }
        }
        if (location.output == prompt_file_name) {
            location.kind = records::RecordingType::prompt;
        }
    }
    // With no state this skips the written document, even when output was found above, and goes on
    // to the import and the transcript.
    location.title = document_title(path, state);
    return location;
}

}  // namespace quorvale::storage
