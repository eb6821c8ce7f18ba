#pragma once

#include <filesystem>
#include <memory>

#include "pipeline/models/model_manifest.hpp"
#include "pipeline/models/model_store.hpp"

namespace quorvale::pipeline {

// The local speech model and its voice-activity model, in "models" of the application-data folder.
std::shared_ptr<ModelStore> make_whisper_model_store(const std::filesystem::path& app_data_dir,
                                                     const ModelManifest& manifest);
// The writing model, in the subfolder "writer" of "models".
std::shared_ptr<ModelStore> make_writer_model_store(const std::filesystem::path& app_data_dir,
                                                    const ModelManifest& manifest);

}  // namespace quorvale::pipeline
