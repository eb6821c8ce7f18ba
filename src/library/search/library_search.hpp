#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "base/error.hpp"
#include "library/search/text_cache.hpp"
#include "records/records.hpp"

namespace quorvale::library::search {

// The program's searches of the library: the text cache kept between them and the number of the latest.
//
// Threading: `run` may be called from any thread. It first counts itself as the latest search, then holds
// the cache mutex for its whole walk, so a running search that a newer one overtakes stops at its next
// recording folder, answers what it found, and lets the newer one have the cache. Inside the walk, worker
// threads only read the cache it held (see `SharedTextCache`) and take no lock of it.
class LibrarySearch {
public:
    base::Result<records::SearchResults> run(const std::filesystem::path& root,
                                             const records::SearchRequest& request);

private:
    std::atomic<std::uint64_t> generation_{0};
    std::mutex cache_mutex_;
    SearchTextCache cache_;  // guarded by cache_mutex_
};

}  // namespace quorvale::library::search
