#include "pipeline/models/model_catalog.hpp"

#include <fmt/format.h>

#include <string>

#include "net/service_hosts.hpp"

namespace quorvale::pipeline {
namespace {

// The digests of the files published on the download site are build settings: a build made without
// them leaves the digest empty, and such a file is reported unavailable instead of downloaded.
constexpr std::string_view speech_model_sha256 = QUORVALE_SPEECH_MODEL_SHA256;
constexpr std::string_view vad_model_sha256 = QUORVALE_VAD_MODEL_SHA256;
constexpr std::string_view writer_model_sha256 = QUORVALE_WRITER_MODEL_SHA256;

ModelFile published(std::string_view name, std::uint64_t size, std::string_view sha256) {
    return {model_download_base() + "/" + std::string(name), std::string(sha256), std::string(name), size};
}

}  // namespace

std::string model_download_base() {
    return fmt::format("https://{}/models", net::service_hosts::download_site);
}

std::shared_ptr<ModelStore> make_whisper_model_store(const std::filesystem::path& app_data_dir) {
    return std::make_shared<ModelStore>(
        app_data_dir / "models",
        std::vector<ModelFile>{published("ggml-large-v3-turbo-q8_0.bin", 874'188'075, speech_model_sha256),
                               published("ggml-silero-v5.1.2.bin", 885'098, vad_model_sha256)});
}

std::shared_ptr<ModelStore> make_writer_model_store(const std::filesystem::path& app_data_dir) {
    return std::make_shared<ModelStore>(
        app_data_dir / "models" / "writer",
        std::vector<ModelFile>{published("Qwen3.5-2B-Q4_K_M.gguf", 1'280'835'840, writer_model_sha256)});
}

}  // namespace quorvale::pipeline
