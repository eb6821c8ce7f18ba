/*
 * Loads and stores a folder's pipeline state as JSON. Reading folds every problem into an empty
 * result, while writing reports its errors.
 */
#include "storage/pipeline_state.hpp"

#include "base/failure.hpp"
#include "json/json.hpp"
#include "storage/file_access.hpp"
#include "storage/json_file.hpp"

namespace quorvale::storage {

std::optional<records::PipelineState> read_pipeline_state(const std::filesystem::path& folder) {
    return read_json_file<records::PipelineState>(folder / std::string(pipeline_state_file_name),
                                                  pipeline_state_cap);
}

base::Result<std::string> encode_pipeline_state(const records::PipelineState& state) {
    auto text = json::to_indented(state);
    if (!text) {
        return base::fail(base::io_error("serialize"));
    }
    return std::move(*text);
}

base::Status write_pipeline_state(const std::filesystem::path& folder, const records::PipelineState& state) {
    // Stops with the error when the folder cannot be examined, before anything is encoded or
    // written.
    TRY(entry_facts(folder));
    // The whole text is ready before the write starts, so a state that fails to encode leaves the
    // existing file as it was.
    auto text = TRY(encode_pipeline_state(state));
    return write_atomic(folder / std::string(pipeline_state_file_name), text);
}

}  // namespace quorvale::storage
