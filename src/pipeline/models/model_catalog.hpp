#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "pipeline/models/model_store.hpp"

namespace quorvale::pipeline {

// The download site's "/models": every model file is fetched from here followed by "/" and its name.
std::string model_download_base();

// The local speech model and its voice-activity model, in "models" of the application-data folder.
std::shared_ptr<ModelStore> make_whisper_model_store(const std::filesystem::path& app_data_dir);
// The writing model, in the subfolder "writer" of "models".
std::shared_ptr<ModelStore> make_writer_model_store(const std::filesystem::path& app_data_dir);

}  // namespace quorvale::pipeline
