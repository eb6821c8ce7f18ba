#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvale::library::search {

// A document's search text, kept while the file keeps its length and modification time.
struct CachedText {
    std::uint64_t length = 0;
    std::optional<std::int64_t> modified_ns;  // nanoseconds since the Unix epoch
    std::shared_ptr<const std::string> text;  // stripped, then folded
};

// Paths are hashed and compared as their bytes: the walk builds every key the same way, and taking a path
// apart into its components for each look-up costs more than the look-up.
struct PathBytesHash {
    std::size_t operator()(const std::filesystem::path& path) const {
        return std::hash<std::string_view>{}(path.native());
    }
};
struct PathBytesEqual {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
        return a.native() == b.native();
    }
};

using SearchTextCache = std::unordered_map<std::filesystem::path, CachedText, PathBytesHash, PathBytesEqual>;

// The document's search text: the previous cache's entry moved to the next cache while the file is
// unchanged, else the file read (4 MiB cap, UTF-8 only), stripped, folded and stored in the next cache.
// None when the path is missing, a folder or a link, or the file does not read as text.
std::shared_ptr<const std::string> cached_search_text(const std::filesystem::path& path,
                                                      SearchTextCache& previous, SearchTextCache& next);

// Buffers that one walk reuses from document to document, so that reading a library touches fresh memory
// only for the texts it keeps.
struct SearchScratch {
    std::string content;
    std::string stripped;
    std::string folded;
};

std::shared_ptr<const std::string> cached_search_text(const std::filesystem::path& path,
                                                      SearchTextCache& previous, SearchTextCache& next,
                                                      SearchScratch& scratch);

// The two caches of one walk, shared by the threads that read its documents.
//
// Threading: `text_of` may be called from any thread. `mutex_` guards both caches; it is held only to look
// up, move or store an entry, never while a file is read or folded, and nothing else is locked while it is
// held. The caches are the walk's; nothing else may touch them until this object is gone.
class SharedTextCache {
public:
    SharedTextCache(SearchTextCache& previous, SearchTextCache& next) : previous_(previous), next_(next) {}

    // What `cached_search_text` gives, with the caches locked only around their entries.
    std::shared_ptr<const std::string> text_of(const std::filesystem::path& path, SearchScratch& scratch);

private:
    std::mutex mutex_;
    SearchTextCache& previous_;  // guarded by mutex_
    SearchTextCache& next_;      // guarded by mutex_
};

}  // namespace quorvale::library::search
