#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "pipeline/model_store.hpp"

namespace quorvale::pipeline {

// Every model file is fetched from here followed by "/" and its name.
inline constexpr std::string_view model_download_base = "https://download.quorvale.app/models";

// The local speech model and its voice-activity model, in "models" of the application-data folder.
std::shared_ptr<ModelStore> make_whisper_model_store(const std::filesystem::path& app_data_dir);
// The writing model, in the subfolder "writer" of "models".
std::shared_ptr<ModelStore> make_writer_model_store(const std::filesystem::path& app_data_dir);

}  // namespace quorvale::pipeline
