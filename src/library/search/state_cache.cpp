/*
 * Gives walks the parsed pipeline state of a recording folder without reading a file whose length
 * and modification time are unchanged. `state_of` leaves the previous cache as it is and records
 * what it did as a `StateUse`. `apply_state_uses` later carries those records out, moving reused
 * entries and storing fresh states in the next cache. The previous cache must stay unmodified
 * until then, because a reused record holds an iterator into it.
 */
#include "library/search/state_cache.hpp"

#include "library/search/file_stamp.hpp"
#include "json/json.hpp"
#include "storage/file_access.hpp"
#include "storage/json_file.hpp"
#include "storage/pipeline_state.hpp"

namespace quorvale::library::search {
namespace {

bool matches(const FileStamp& stamp, const CachedState& cached) {
    return stamp == FileStamp{cached.length, cached.modified_ns};
}

}  // namespace

std::shared_ptr<const records::PipelineState> SharedStateCache::state_of(std::string_view folder,
                                                                         std::vector<StateUse>& uses) const {
    std::string file;
    file.reserve(folder.size() + 1 + storage::pipeline_state_file_name.size());
    file.append(folder).append("/").append(storage::pipeline_state_file_name);
    const auto found = previous_.find(std::string_view(file));
    if (found == previous_.end()) {
        // As for a document: the stamp of the file as it is opened, and nothing noted for one that does not
        // read.
        std::filesystem::path path(std::move(file));
        storage::FileFacts facts;
        std::string bytes;
        if (!storage::read_file_capped_into(path, storage::pipeline_state_cap, bytes, &facts)) {
            return nullptr;
        }
        // Read as `storage::read_pipeline_state` reads it.
        auto read = json::from_text<records::PipelineState>(bytes);
        if (!read) {
            return nullptr;
        }
        auto state = std::make_shared<const records::PipelineState>(std::move(*read));
        uses.push_back(StateUse{std::nullopt, std::move(path), facts.size, facts.modified_time, state});
        return state;
    }
    // The stamp is taken before the file is read. If the file changes in between, newer content is
    // kept under the older stamp, and the next comparison leads to another read instead of a stale
    // state.
    const auto stamp = file_stamp(file.c_str());
    if (!stamp) {
        return nullptr;
    }
    if (matches(*stamp, found->second)) {
        uses.push_back(StateUse{found, {}, stamp->length, stamp->modified_ns, nullptr});
        return found->second.state;
    }
    // Read as `storage::read_pipeline_state` reads it.
    auto read = storage::read_json_file<records::PipelineState>(found->first, storage::pipeline_state_cap);
    auto state = read ? std::make_shared<const records::PipelineState>(std::move(*read)) : nullptr;
    // Noted even when the read failed and `state` is null, so that the outdated entry is still
    // erased from the previous cache.
    uses.push_back(StateUse{std::nullopt, found->first, stamp->length, stamp->modified_ns, state});
    return state;
}

void apply_state_uses(std::vector<StateUse>& uses, PipelineStateCache& previous, PipelineStateCache& next) {
    for (StateUse& use : uses) {
        if (use.reused) {
            // By its key: the entry found in the walk's previous cache is looked up in this one.
            auto used = previous.extract((*use.reused)->first);
            // An entry that no longer matches is destroyed with the node handle, so it ends up in
            // neither cache.
            if (used && matches(FileStamp{use.length, use.modified_ns}, used.mapped())) {
                next.insert(std::move(used));
            }
            continue;
        }
        // The erase has to come first, as `use.path` is moved from below.
        previous.erase(use.path);
        if (use.fresh_state) {
            next.insert_or_assign(std::move(use.path),
                                  CachedState{use.length, use.modified_ns, std::move(use.fresh_state)});
        }
    }
}

}  // namespace quorvale::library::search
