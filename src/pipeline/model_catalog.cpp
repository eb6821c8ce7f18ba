#include "pipeline/model_catalog.hpp"

#include <fmt/format.h>

#include <string>

#include "net/service_hosts.hpp"

namespace quorvale::pipeline {
namespace {

// The digests come with the files published on the download site; replace them when a file changes.
// PENDING: the published digests of the three files are not yet known to this build.
constexpr std::string_view speech_model_sha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view vad_model_sha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view writer_model_sha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";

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
