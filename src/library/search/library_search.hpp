#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/error.hpp"
#include "library/search/search_caches.hpp"
#include "library/search/search_workers.hpp"
#include "records/records.hpp"

namespace quorvale::library::search {

// The program's searches of the library: the caches kept between them and the number of the latest.
//
// Threading: `run` may be called from any thread. It first counts itself as the latest search, then holds
// the cache mutex for its whole walk, so a running search that a newer one overtakes stops at its next
// recording folder, answers what it found, and lets the newer one have the caches. The search threads,
// started by the first search and kept for the next, are used only under that mutex; inside the walk they
// only read the caches it held (see `SharedTextCache`, `SharedStateCache`) and take no lock of them.
class LibrarySearch {
public:
    base::Result<records::SearchResults> run(const std::filesystem::path& root,
                                             const records::SearchRequest& request);

private:
    std::atomic<std::uint64_t> generation_{0};
    std::mutex cache_mutex_;
    SearchCaches caches_;  // guarded by cache_mutex_
    std::optional<SearchWorkers> workers_;  // guarded by cache_mutex_
};

}  // namespace quorvale::library::search
