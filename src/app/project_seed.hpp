#pragma once

#include <filesystem>
#include <string_view>

#include "app/app_core.hpp"

namespace quorvale::app {

// Seeds the templates of a project folder that a recording's start has just created, from the library's
// templates, and notes exactly what it wrote. A failure to seed is dropped: the note holds what was written.
NewProjectRecording seed_new_project(const std::filesystem::path& root, std::string_view project,
                                     const std::filesystem::path& recording);

// Takes away what the seeding wrote, and only that: a template the user has changed since stays, and with
// it its folder and the project folder. The templates folder and the project folder go only when empty.
// Failures are ignored.
void remove_seeded_project(const NewProjectRecording& created);

}  // namespace quorvale::app
