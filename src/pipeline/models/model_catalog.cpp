/*
 * Builds the two model stores from the manifest's lists; the writer's folder lies inside the
 * whisper store's, which works because remove_stale_models neither enters nor removes subfolders.
 */
#include "pipeline/models/model_catalog.hpp"

namespace quorvale::pipeline {

std::shared_ptr<ModelStore> make_whisper_model_store(const std::filesystem::path& app_data_dir,
                                                     const ModelManifest& manifest) {
    return std::make_shared<ModelStore>(app_data_dir / "models", manifest.whisper);
}

std::shared_ptr<ModelStore> make_writer_model_store(const std::filesystem::path& app_data_dir,
                                                    const ModelManifest& manifest) {
    return std::make_shared<ModelStore>(app_data_dir / "models" / "writer", manifest.writer);
}

}  // namespace quorvale::pipeline
