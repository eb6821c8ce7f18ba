#include "library/search/text_cache.hpp"

#include "library/search/file_stamp.hpp"
#include "library/search/fold.hpp"
#include "library/search/strip_markdown.hpp"
#include "storage/file_access.hpp"
#include "storage/titles.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::search {
namespace {

bool matches(const FileStamp& stamp, const CachedText& cached) {
    return stamp == FileStamp{cached.length, cached.modified_ns};
}

// The entry of `previous` moved to `next` when the file is unchanged since it was stored; its text then.
std::shared_ptr<const SearchText> reuse_unchanged(const std::filesystem::path& path, const FileStamp& stamp,
                                                  SearchTextCache& previous, SearchTextCache& next) {
    auto used = previous.extract(path);
    if (!used || !matches(stamp, used.mapped())) {
        return nullptr;
    }
    auto text = used.mapped().text;
    next.insert(std::move(used));
    return text;
}

// What `storage::first_line_title` gives for the document's first `title_prefix_bytes` made valid UTF-8, taken
// a line at a time: a line break is never part of a broken sequence, so each line is made valid alone, and
// only the lines up to the title are checked and copied.
std::optional<std::string> prefix_title(std::string_view content) {
    for (std::string_view rest = content.substr(0, storage::title_prefix_bytes); !rest.empty();) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        if (auto title = storage::first_line_title(text::utf8_lossy(line))) {
            return title;
        }
    }
    return std::nullopt;
}

// The document read into `scratch.content`, stripped and folded; none when it does not read as text.
std::shared_ptr<const SearchText> search_text_of_content(SearchScratch& scratch) {
    // The fold checks the UTF-8 on its way through the document.
    if (!fold_markdown_into(scratch.content, scratch.folded)) {
        return nullptr;
    }
    return std::make_shared<const SearchText>(
        SearchText{ByteTriples::of(scratch.folded), prefix_title(scratch.content)});
}

// The document read, stripped and folded; none when it does not read as text.
std::shared_ptr<const SearchText> read_search_text(const std::filesystem::path& path,
                                                   SearchScratch& scratch) {
    if (!storage::read_bytes_capped_into(path, scratch.content)) {
        return nullptr;
    }
    return search_text_of_content(scratch);
}

void store(const std::filesystem::path& path, const FileStamp& stamp, std::shared_ptr<const SearchText> text,
           SearchTextCache& next) {
    next.insert_or_assign(path, CachedText{stamp.length, stamp.modified_ns, std::move(text)});
}

}  // namespace

std::shared_ptr<const SearchText> cached_search_text(const std::filesystem::path& path,
                                                     SearchTextCache& previous, SearchTextCache& next) {
    SearchScratch scratch;
    return cached_search_text(path, previous, next, scratch);
}

std::shared_ptr<const SearchText> cached_search_text(const std::filesystem::path& path,
                                                     SearchTextCache& previous, SearchTextCache& next,
                                                     SearchScratch& scratch) {
    const auto stamp = file_stamp(path);
    if (!stamp) {
        return nullptr;
    }
    if (auto text = reuse_unchanged(path, *stamp, previous, next)) {
        return text;
    }
    auto text = read_search_text(path, scratch);
    if (text) {
        store(path, *stamp, text, next);
    }
    return text;
}

std::shared_ptr<const SearchText> SharedTextCache::text_of(std::string_view path, SearchScratch& scratch,
                                                           std::vector<CacheUse>& uses,
                                                           platform::UniqueFd opened) const {
    const auto found = previous_.find(path);
    if (found == previous_.end()) {
        // Nothing to compare with: the stamp is that of the file as it is opened to be read, which spares a
        // look-up of the path. A file that does not read is not noted, as its noting would change nothing.
        std::filesystem::path file(path);
        storage::FileFacts facts;
        const bool read = opened ? storage::read_bytes_capped_into(std::move(opened), scratch.content, facts)
                                 : storage::read_bytes_capped_into(file, scratch.content, facts);
        if (!read) {
            return nullptr;
        }
        auto text = search_text_of_content(scratch);
        if (text) {
            uses.push_back(CacheUse{std::nullopt, std::move(file), facts.size, facts.modified_time, text});
        }
        return text;
    }
    const auto stamp = file_stamp(found->first.c_str());
    if (!stamp) {
        return nullptr;
    }
    if (matches(*stamp, found->second)) {
        uses.push_back(CacheUse{found, {}, stamp->length, stamp->modified_ns, nullptr});
        return found->second.text;
    }
    auto text = read_search_text(found->first, scratch);
    uses.push_back(CacheUse{std::nullopt, found->first, stamp->length, stamp->modified_ns, text});
    return text;
}

bool SharedTextCache::fold_again(std::shared_ptr<const SearchText>& text, SearchScratch& scratch,
                                 CacheUse& use) {
    storage::FileFacts facts;
    const bool read = storage::read_bytes_capped_into(use.file(), scratch.content, facts);
    const FileStamp now{facts.size, facts.modified_time};
    if (read && now == FileStamp{use.length, use.modified_ns} && fold_markdown_into(scratch.content, scratch.folded)) {
        return true;
    }
    // Changed since its stamp was taken: what it holds now, as a first walk would have read it.
    text = read ? search_text_of_content(scratch) : nullptr;
    use = CacheUse{std::nullopt, use.file(), now.length, now.modified_ns, text};
    return text != nullptr;
}

void apply_cache_uses(std::vector<CacheUse>& uses, SearchTextCache& previous, SearchTextCache& next) {
    for (CacheUse& use : uses) {
        if (use.reused) {
            // By its key: the entry found in the walk's previous cache is looked up in this one.
            reuse_unchanged(use.file(), FileStamp{use.length, use.modified_ns}, previous, next);
            continue;
        }
        previous.erase(use.path);
        if (use.fresh_text) {
            store(use.path, FileStamp{use.length, use.modified_ns}, std::move(use.fresh_text), next);
        }
    }
}

}  // namespace quorvale::library::search
