#include "storage/pipeline_state.hpp"

#include "ipc/json/json.hpp"
#include "storage/file_access.hpp"
#include "storage/json_file.hpp"

namespace quorvale::storage {

std::optional<ipc::PipelineState> read_pipeline_state(const std::filesystem::path& folder) {
    return read_json_file<ipc::PipelineState>(folder / std::string(pipeline_state_file_name),
                                              pipeline_state_cap);
}

app::Result<std::string> encode_pipeline_state(const ipc::PipelineState& state) {
    auto text = ipc::json::to_indented(state);
    if (!text) {
        return app::fail(app::io_error("serialize"));
    }
    return std::move(*text);
}

app::Status write_pipeline_state(const std::filesystem::path& folder, const ipc::PipelineState& state) {
    if (auto facts = entry_facts(folder); !facts) {
        return app::fail(facts.error());
    }
    auto text = encode_pipeline_state(state);
    if (!text) {
        return app::fail(text.error());
    }
    return write_atomic(folder / std::string(pipeline_state_file_name), *text);
}

}  // namespace quorvale::storage
