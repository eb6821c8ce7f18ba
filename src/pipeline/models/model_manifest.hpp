#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "pipeline/models/model_store.hpp"

namespace quorvale::pipeline {

inline constexpr std::string_view model_manifest_file_name = "models.json";

// What the build publishes of the model files: per store, each file's name, download address, size and
// SHA-256. A file without a digest is listed but cannot be downloaded.
struct ModelManifest {
    std::vector<ModelFile> whisper;
    std::vector<ModelFile> writer;

    friend bool operator==(const ModelManifest&, const ModelManifest&) = default;
};

// Reads the manifest's JSON text:
//   {"whisper": [{"name": "…", "url": "https://…", "size": 123, "sha256": "64 hex digits" or null}, …],
//    "writer": [ … ]}
// The files of one store may live on different hosts. The whole manifest is refused ("io_error" with the
// reason) when an address is not https, a store is empty, a name is not a plain file name or repeats, a
// size is not a positive integer, or a digest is not 64 lower-case hexadecimal digits; an all-zero digest is
// refused too, since no file has it.
base::Result<ModelManifest> read_model_manifest(std::string_view text);

// The built-in names and sizes, without addresses or digests: what a build whose manifest is missing or
// refused offers, so its stores report themselves unavailable.
ModelManifest fallback_model_manifest();

// The manifest file when it reads, else the fallback.
ModelManifest load_model_manifest(const std::filesystem::path& file);

}  // namespace quorvale::pipeline
