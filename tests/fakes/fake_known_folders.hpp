/*
 * Answers each folder query with a copy of the public field paired with it, so a path changed
 * between two calls shows in the next answer. Nothing is looked up or created on disk.
 */
#pragma once

#include <filesystem>
#include <optional>

#include "platform/known_folders.hpp"

namespace quorvale::testing {

// Known folders at fixed places that a test sets; none where a path is not given.
class FixedKnownFolders final : public platform::KnownFolders {
public:
    // The fields have no lock, so a test sets them before other threads ask.
    std::optional<std::filesystem::path> documents_folder;
    std::optional<std::filesystem::path> roaming_folder;
    std::optional<std::filesystem::path> downloads_folder;
    std::optional<std::filesystem::path> profile_folder;
    std::optional<std::filesystem::path> local_folder;
    std::optional<std::filesystem::path> runtime_folder;

    // An empty field is passed on as it is, with no fallback to another folder.
    std::optional<std::filesystem::path> documents() const override { return documents_folder; }
    std::optional<std::filesystem::path> roaming_app_data() const override { return roaming_folder; }
    std::optional<std::filesystem::path> downloads() const override { return downloads_folder; }
    std::optional<std::filesystem::path> profile() const override { return profile_folder; }
    std::optional<std::filesystem::path> local_app_data() const override { return local_folder; }
    std::optional<std::filesystem::path> runtime() const override { return runtime_folder; }
};

}  // namespace quorvale::testing
