#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "library/search/file_stamp.hpp"
#include "library/search/search_caches.hpp"
#include "library/search/search_workers.hpp"
#include "records/records.hpp"

namespace quorvale::library::search {

inline constexpr std::uint32_t default_hit_limit = 100;
inline constexpr std::uint32_t max_hit_limit = 500;

// A document's search text as the walk found it, with the stamp of the file it was built from; no text when
// the document was missing or did not read as text. When the walk read the document, `content` is what it
// read and `first_match` where the first match of a term begins in its folded text (npos: none).
struct WalkedDocument {
    std::shared_ptr<const SearchText> text;
    FileStamp stamp;
    std::shared_ptr<const std::string> content;
    std::size_t first_match = std::string::npos;
};

// One recording that holds every term, before it is ranked and given its snippet.
struct ScoredHit {
    std::string project;
    std::string folder;
    std::string stamp;  // "%Y%m%d-%H%M" at the start of the folder name
    std::uint32_t sequence = 1;
    std::filesystem::path path;
    std::optional<std::string> title;
    std::optional<std::filesystem::path> output;
    std::uint32_t score = 0;
    bool archived = false;
    std::optional<records::RecordingType> kind;
    records::SearchField field = records::SearchField::title;
    // So that the snippet of a document the walk read is cut from what it read.
    WalkedDocument output_text;
    WalkedDocument transcript_text;
};

// Searches every project of the library for the recordings whose title, written document, transcript or
// project name hold every term of the query, best first. `caches` are the caller's (it holds their lock); the
// walk stops at the next recording once `is_superseded` answers true and still answers what it found.
// Only a library root that cannot be listed fails.
//
// Threading: the walk and every call of `is_superseded` stay on the caller's thread. Every thread of
// `workers` (the caller's among them; by default a set of `default_search_workers()` made for the search)
// takes the recording folders the walk lists, a few at a time, and reads, folds and scores them, and then
// builds the snippets; the caller's thread scores too whenever the walk is far enough ahead. The results
// are the same with any number of workers. The threads are out of the search before it returns.
base::Result<records::SearchResults> search_recordings(const std::filesystem::path& root,
                                                       const records::SearchRequest& request,
                                                       SearchCaches& caches,
                                                       const std::function<bool()>& is_superseded);
base::Result<records::SearchResults> search_recordings(const std::filesystem::path& root,
                                                       const records::SearchRequest& request,
                                                       SearchCaches& caches,
                                                       const std::function<bool()>& is_superseded,
                                                       std::size_t workers);
base::Result<records::SearchResults> search_recordings(const std::filesystem::path& root,
                                                       const records::SearchRequest& request,
                                                       SearchCaches& caches,
                                                       const std::function<bool()>& is_superseded,
                                                       SearchWorkers& workers);

// The hit as the pages show it, with the snippet read from the document of its field.
records::SearchHit search_hit_with_snippet(const ScoredHit& hit, const std::vector<std::string>& terms);

}  // namespace quorvale::library::search
