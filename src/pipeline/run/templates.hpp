#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "records/enums.hpp"

namespace quorvale::pipeline {

using records::RecordingType;

// The folder of editable templates, in the library root and in each project folder.
inline constexpr std::string_view templates_folder_name = ".templates";

// "meeting.md", "brainstorm.md" or "prompt.md".
std::string_view template_file_name(RecordingType kind);

// The built-in instruction text of a kind, ending with one line feed.
std::string builtin_template(RecordingType kind);

// Refuses a templates folder that is a link or not a folder; a missing one passes.
base::Status check_templates_folder(const std::filesystem::path& folder);

// The file message, e.g. "Template .templates/meeting.md: is empty".
base::AppError template_error(std::string_view label, RecordingType kind, std::string_view reason);

// The kind's template in the folder: its text untrimmed, nothing when there is no file, or template_invalid.
base::Result<std::optional<std::string>> read_template(const std::filesystem::path& folder,
                                                       std::string_view label, RecordingType kind);

// The project's template, else the library's, else the built-in text. A file that exists but is unusable is
// an error: no fall-back is tried past it.
base::Result<std::string> template_for_pipeline(const std::filesystem::path& root, std::string_view project,
                                               RecordingType kind);

// The library's usable template or the built-in text; never fails. The content source for project folders.
std::string template_for_kind(const std::filesystem::path& library_templates, RecordingType kind);

using TemplateSource = std::function<std::string(RecordingType)>;

// Writes the kinds' files that do not exist yet, each appearing only complete; returns the kinds written.
base::Result<std::vector<RecordingType>> seed_templates(const std::filesystem::path& folder,
                                                       const TemplateSource& content);

// Seeds a project's templates folder from the library's templates.
base::Result<std::vector<RecordingType>> ensure_templates(const std::filesystem::path& root,
                                                         std::string_view project);

// Moves an old "templates" folder of the root to ".templates" once; true when it moved.
base::Result<bool> migrate_templates_folder(const std::filesystem::path& root);

}  // namespace quorvale::pipeline
