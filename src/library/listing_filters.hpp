#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"

namespace quorvale::library {

// The names whose folder under `folder` is not archived, in their order.
std::vector<std::string> keep_unarchived(const std::filesystem::path& folder, const std::vector<std::string>& names);

// The names whose folder under `folder` is archived, in their order.
std::vector<std::string> keep_archived(const std::filesystem::path& folder, const std::vector<std::string>& names);

// A project as the tray lists it, with the kind a new recording there starts as.
struct ProjectKind {
    std::string project;
    std::optional<records::RecordingType> kind;
    friend bool operator==(const ProjectKind&, const ProjectKind&) = default;
};

// Per project, in order: the kind of its newest recording with a readable "pipeline.json"; else, for the
// last used project (in any letter case), the last used kind; else none.
std::vector<ProjectKind> project_kind_for_tray(const std::filesystem::path& root, const records::Settings& settings,
                                               const std::vector<std::string>& projects);

}  // namespace quorvale::library
