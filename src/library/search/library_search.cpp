/*
 * Lets one search at a time use the kept caches and workers, and tells a running search when a
 * newer call has begun.
 */
#include "library/search/library_search.hpp"

#include "library/search/search.hpp"

namespace quorvale::library::search {

base::Result<records::SearchResults> LibrarySearch::run(const std::filesystem::path& root,
                                                        const records::SearchRequest& request) {
    // Counted before the lock, since a search still waiting for it must already make the running
    // one stop.
    const std::uint64_t mine = generation_.fetch_add(1) + 1;
    const std::lock_guard lock(cache_mutex_);
    if (!workers_) {
        workers_.emplace(default_search_workers());
    }
    return search_recordings(root, request, caches_, [&] { return generation_.load() != mine; }, *workers_);
}

}  // namespace quorvale::library::search
