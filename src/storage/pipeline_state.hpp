#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "records/records.hpp"

namespace quorvale::storage {

inline constexpr std::string_view pipeline_state_file_name = "pipeline.json";

// The folder's "pipeline.json", read with the 1 MiB cap; none on any problem.
std::optional<records::PipelineState> read_pipeline_state(const std::filesystem::path& folder);

// The file text: two-space indent, language left out when absent, no final line break.
base::Result<std::string> encode_pipeline_state(const records::PipelineState& state);

// Replaces the folder's "pipeline.json" atomically; the folder must exist ("NotFound") and is never made.
base::Status write_pipeline_state(const std::filesystem::path& folder, const records::PipelineState& state);

}  // namespace quorvale::storage
