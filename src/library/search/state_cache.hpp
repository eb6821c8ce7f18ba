#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "library/search/text_cache.hpp"
#include "records/records.hpp"

namespace quorvale::library::search {

// A recording's pipeline state, kept while its "pipeline.json" keeps its length and modification time.
struct CachedState {
    std::uint64_t length = 0;
    std::optional<std::int64_t> modified_ns;  // nanoseconds since the Unix epoch
    std::shared_ptr<const records::PipelineState> state;
};

// Keyed by the path of the "pipeline.json" file.
using PipelineStateCache =
    std::unordered_map<std::filesystem::path, CachedState, PathBytesHash, PathBytesEqual>;

// What one look-up of a walk took from the previous cache or read afresh, for the next cache.
struct StateUse {
    // The previous cache's entry when it was unchanged; `path` is then empty.
    std::optional<PipelineStateCache::const_iterator> reused;
    std::filesystem::path path;
    std::uint64_t length = 0;
    std::optional<std::int64_t> modified_ns;
    std::shared_ptr<const records::PipelineState> fresh_state;  // else what was read, or none
};

// The previous state cache of one walk, looked into by the threads that score its recordings.
//
// Threading: as `SharedTextCache`: `state_of` may be called from any thread while the walk runs, only reads
// the previous cache and notes each look-up in the caller's list; the caller hands every list, on one
// thread, to `apply_state_uses` once the walk's threads are done. There is no lock.
class SharedStateCache {
public:
    explicit SharedStateCache(const PipelineStateCache& previous) : previous_(previous) {}

    // What `storage::read_pipeline_state` gives for the recording folder: the previous cache's state while
    // the file is unchanged, else the file read.
    std::shared_ptr<const records::PipelineState> state_of(std::string_view folder,
                                                           std::vector<StateUse>& uses) const;
    std::shared_ptr<const records::PipelineState> state_of(const std::filesystem::path& folder,
                                                           std::vector<StateUse>& uses) const {
        return state_of(std::string_view(folder.native()), uses);
    }

private:
    const PipelineStateCache& previous_;
};

// Moves the entries that the look-ups reused from the previous cache to the next; the entries of the others
// leave the previous cache, and the states they read go to the next.
void apply_state_uses(std::vector<StateUse>& uses, PipelineStateCache& previous, PipelineStateCache& next);

}  // namespace quorvale::library::search
