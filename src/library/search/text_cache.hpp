#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <vector>

#include "library/search/byte_triples.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::library::search {

// What a search keeps of a document between searches: the byte triples of its stripped and folded text, which
// rule out most terms it does not hold. The folded text itself is not kept (it is about the size of the
// document): a document whose triples may hold a term is read and folded again to be scanned.
struct SearchText {
    ByteTriples triples;
    // The title its first lines give (as `storage::first_line_title` reads them), so that a recording whose
    // written document is unchanged is not opened again for it.
    std::optional<std::string> first_line_title;
};

// A document's search text, kept while the file keeps its length and modification time.
struct CachedText {
    std::uint64_t length = 0;
    std::optional<std::int64_t> modified_ns;  // nanoseconds since the Unix epoch
    std::shared_ptr<const SearchText> text;
};

// Paths are hashed and compared as their bytes: the walk builds every key the same way, and taking a path
// apart into its components for each look-up costs more than the look-up. A path's bytes look up its entry
// without a path being made of them.
struct PathBytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
    std::size_t operator()(const std::filesystem::path& path) const { return (*this)(std::string_view(path.native())); }
};
struct PathBytesEqual {
    using is_transparent = void;
    static std::string_view bytes(std::string_view bytes) { return bytes; }
    static std::string_view bytes(const std::filesystem::path& path) { return path.native(); }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return bytes(a) == bytes(b);
    }
};

using SearchTextCache = std::unordered_map<std::filesystem::path, CachedText, PathBytesHash, PathBytesEqual>;

// The document's search text: the previous cache's entry moved to the next cache while the file is
// unchanged, else the file read (4 MiB cap, UTF-8 only), stripped, folded and stored in the next cache, with
// its folded text left in `scratch.folded`. None when the path is missing, a folder or a link, or the file
// does not read as text.
std::shared_ptr<const SearchText> cached_search_text(const std::filesystem::path& path,
                                                     SearchTextCache& previous, SearchTextCache& next);

// Buffers that one walk reuses from document to document, so that reading a library touches fresh memory
// only for the texts it keeps.
struct SearchScratch {
    std::string content;
    std::string folded;
    // The documents of the recording being scored as read, and folded.
    std::string content_output;
    std::string content_transcript;
    std::string folded_output;
    std::string folded_transcript;

    // Buffers kept from one search to the next keep the room of a usual document, not of the largest one.
    void trim() {
        constexpr std::size_t kept_room = 1024 * 1024;
        for (std::string* buffer :
             {&content, &folded, &content_output, &content_transcript, &folded_output, &folded_transcript}) {
            if (buffer->capacity() > kept_room) {
                std::string().swap(*buffer);
            }
        }
    }
};

std::shared_ptr<const SearchText> cached_search_text(const std::filesystem::path& path,
                                                     SearchTextCache& previous, SearchTextCache& next,
                                                     SearchScratch& scratch);

// What one look-up of a walk took from the previous cache or read afresh, for the next cache.
struct CacheUse {
    // The previous cache's entry when it was unchanged; the path is then its key, and `path` is empty.
    std::optional<SearchTextCache::const_iterator> reused;
    std::filesystem::path path;
    std::uint64_t length = 0;
    std::optional<std::int64_t> modified_ns;
    std::shared_ptr<const SearchText> fresh_text;  // else what was read, or none when it did not read as text

    const std::filesystem::path& file() const { return reused ? (*reused)->first : path; }
};

// The previous cache of one walk, looked into by the threads that read its documents.
//
// Threading: `text_of` may be called from any thread while the walk runs: it only reads the previous cache,
// which nothing changes until the walk's threads are done, and notes each look-up in the caller's list.
// The caller then hands every list, on one thread, to `apply_cache_uses`. There is no lock, so that
// threads never wait on each other for a look-up.
class SharedTextCache {
public:
    explicit SharedTextCache(const SearchTextCache& previous) : previous_(previous) {}

    // What `cached_search_text` gives, with the move between the caches noted in `uses` instead (a text
    // read now leaves its fold in `scratch.folded`). `opened`, when given, is the file as
    // `storage::open_to_read_soon` opened it, read through instead of opening the path again.
    std::shared_ptr<const SearchText> text_of(std::string_view path, SearchScratch& scratch,
                                              std::vector<CacheUse>& uses,
                                              platform::UniqueFd opened = platform::UniqueFd()) const;
    std::shared_ptr<const SearchText> text_of(const std::filesystem::path& path, SearchScratch& scratch,
                                              std::vector<CacheUse>& uses) const {
        return text_of(std::string_view(path.native()), scratch, uses);
    }

    // Reads and folds again, into `scratch.folded`, the document of a look-up that reused a cached entry.
    // False when it no longer reads as text. When the file is no longer the one the entry was built from,
    // `use` is noted afresh with the text now read (or none), and `text` is that.
    static bool fold_again(std::shared_ptr<const SearchText>& text, SearchScratch& scratch, CacheUse& use);

    // Whether the previous cache has an entry for the path (which may be stale).
    bool has(std::string_view path) const { return previous_.find(path) != previous_.end(); }

private:
    const SearchTextCache& previous_;
};

// Moves the entries that the look-ups reused from the previous cache to the next; the entries of the others
// leave the previous cache, and the texts they read go to the next.
void apply_cache_uses(std::vector<CacheUse>& uses, SearchTextCache& previous, SearchTextCache& next);

}  // namespace quorvale::library::search
