#include "library/search/search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "base/failure.hpp"
#include "library/search/byte_triples.hpp"
#include "library/search/contains.hpp"
#include "library/search/fold.hpp"
#include "library/search/query.hpp"
#include "library/search/snippet.hpp"
#include "library/search/strip_markdown.hpp"
#include "storage/archive_marker.hpp"
#include "storage/documents.hpp"
#include "storage/file_access.hpp"
#include "storage/project_names.hpp"
#include "storage/projects.hpp"
#include "storage/recording_folders.hpp"
#include "storage/folder_listing.hpp"

namespace quorvale::library::search {
namespace {

namespace fs = std::filesystem;
using records::SearchField;

// The snippet fields rank output above transcript above title above project.
int field_rank(SearchField field) {
    switch (field) {
        case SearchField::output:
            return 3;
        case SearchField::transcript:
            return 2;
        case SearchField::title:
            return 1;
        case SearchField::project:
            return 0;
    }
    return 0;
}

std::uint32_t effective_limit(const std::optional<std::uint32_t>& limit) {
    if (!limit) {
        return default_hit_limit;
    }
    return std::clamp<std::uint32_t>(*limit, 1, max_hit_limit);
}

// A term with the byte triples that rule out the cached documents that cannot hold it.
struct SearchTerm {
    explicit SearchTerm(const std::string& folded) : text(folded), triples(folded) {}
    std::string_view text;
    TermTriples triples;
};

// One document of a recording while it is scored: the triples its look-up gave, and what it holds read and
// folded into buffers of the worker's once it is read, now or when its triples first may hold a term.
class ScoredDocument {
public:
    struct Buffers {
        std::string& content;
        std::string& folded;
    };

    ScoredDocument(const SharedTextCache& cache, std::string_view path, SearchScratch& scratch, Buffers buffers,
                   std::vector<CacheUse>& uses, platform::UniqueFd opened)
        : scratch_(scratch), buffers_(buffers), uses_(uses) {
        text_ = cache.text_of(path, scratch, uses, std::move(opened));
        if (!text_) {
            return;
        }
        // A look-up that gives a text has just noted it.
        use_ = uses.size() - 1;
        if (!uses.back().reused) {
            keep_read();
        }
    }

    bool holds(const SearchTerm& term) {
        if (!text_ || !text_->triples.may_hold(term.triples)) {
            return false;
        }
        if (!read_) {
            if (!SharedTextCache::fold_again(text_, scratch_, uses_[use_])) {
                read_ = true;
                return false;
            }
            keep_read();
        }
        return text_ && contains(buffers_.folded, term.text);
    }

    const SearchText* text() const { return text_.get(); }

    // The document as the hit keeps it; with what was read of it when its snippet is cut from it.
    WalkedDocument walked(const std::vector<std::string>& terms, bool for_snippet) const {
        if (!text_) {
            return {};
        }
        const CacheUse& use = uses_[use_];
        WalkedDocument walked{text_, FileStamp{use.length, use.modified_ns}, nullptr, std::string::npos};
        if (read_ && for_snippet) {
            walked.content = std::make_shared<const std::string>(buffers_.content);
            walked.first_match = first_folded_match(buffers_.folded, terms);
        }
        return walked;
    }

private:
    // What the scratch buffers hold now is this document, read and folded.
    void keep_read() {
        buffers_.content.swap(scratch_.content);
        buffers_.folded.swap(scratch_.folded);
        read_ = true;
    }

    SearchScratch& scratch_;
    Buffers buffers_;
    std::vector<CacheUse>& uses_;
    std::shared_ptr<const SearchText> text_;
    std::size_t use_ = 0;
    bool read_ = false;
};

// One field of a recording: a document, or a short folded text.
class SearchedText {
public:
    explicit SearchedText(ScoredDocument& document) : document_(&document) {}
    explicit SearchedText(std::string_view folded) : text_(folded) {}

    bool holds(const SearchTerm& term) const {
        return document_ ? document_->holds(term) : contains(text_, term.text);
    }

private:
    ScoredDocument* document_ = nullptr;
    std::string_view text_;
};

struct RecordingTexts {
    SearchedText title;
    SearchedText output;
    SearchedText project;
    SearchedText transcript;
};

struct Score {
    std::uint32_t points = 0;
    SearchField field = SearchField::project;
};

// The sum of the term scores and the best snippet field, or none when some term is found nowhere.
std::optional<Score> score_recording(const RecordingTexts& texts, const std::vector<SearchTerm>& terms) {
    Score score;
    bool first = true;
    for (const SearchTerm& term : terms) {
        std::uint32_t points = 0;
        SearchField field = SearchField::project;
        if (texts.title.holds(term)) {
            points = 8;
            field = texts.output.holds(term)       ? SearchField::output
                    : texts.transcript.holds(term) ? SearchField::transcript
                                                   : SearchField::title;
        } else if (texts.output.holds(term)) {
            points = 4;
            field = SearchField::output;
        } else if (texts.project.holds(term)) {
            points = 2;
            field = texts.transcript.holds(term) ? SearchField::transcript : SearchField::project;
        } else if (texts.transcript.holds(term)) {
            points = 1;
            field = SearchField::transcript;
        } else {
            return std::nullopt;
        }
        score.points += points;
        if (first || field_rank(field) > field_rank(score.field)) {
            score.field = field;
        }
        first = false;
    }
    return score;
}

// A file of a recording folder, as its path's bytes: the walk looks up and stats files by these, and makes
// a path of one only to read it or for a hit.
std::string file_in(std::string_view folder, std::string_view name) {
    std::string file;
    file.reserve(folder.size() + 1 + name.size());
    file.append(folder).append("/").append(name);
    return file;
}

struct RecordingKind {
    std::optional<records::RecordingType> kind;
    std::optional<std::string> output;
};

// The kind and written document of a recording, or none when the kinds filter leaves it out.
std::optional<RecordingKind> recording_kind(std::string_view folder, const records::PipelineState* state,
                                            const std::vector<records::RecordingType>& kinds) {
    if (state) {
        if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), state->kind) == kinds.end()) {
            return std::nullopt;
        }
        return RecordingKind{state->kind, file_in(folder, storage::document_name_for(state->kind))};
    }
    if (!kinds.empty()) {
        return std::nullopt;
    }
    for (const std::string_view name : {storage::summary_file_name, storage::prompt_file_name}) {
        std::string file = file_in(folder, name);
        if (storage::is_plain_file(file.c_str())) {
            return RecordingKind{std::nullopt, std::move(file)};
        }
    }
    return RecordingKind{};
}

// The recording's title, from the written document's cached first lines when it has them.
std::optional<std::string> recording_title(std::string_view folder, const records::PipelineState* state,
                                           const SearchText* written) {
    if (state && written && written->first_line_title) {
        return written->first_line_title;
    }
    return storage::document_title(fs::path(folder), state ? std::optional(*state) : std::nullopt);
}

// What every recording of one walk is scored against: read only, but for the cache, which guards itself.
struct WalkShared {
    const records::SearchRequest& request;
    const std::vector<std::string>& words;  // the terms as parsed
    const std::vector<SearchTerm>& terms;
    const SharedTextCache& cache;
    const SharedStateCache& states;
};

// The cache look-ups of a part of the walk, for the next caches.
struct WalkUses {
    std::vector<CacheUse> texts;
    std::vector<StateUse> states;
};

// A folder of a project, as its listing names it.
struct ListedFolder {
    std::string name;
    std::string path;  // its bytes, made a path only for a hit
};

// The documents of a recording folder asked of the system ahead of their reading, kept open for it. The
// thread that asks sets the handles and then `ready`; the thread that scores the folder takes them only once
// it sees `ready`, and opens the files itself otherwise. Handles not taken close with the walk.
struct AskedDocuments {
    platform::UniqueFd transcript;
    platform::UniqueFd written;
    bool written_is_prompt = false;
    std::atomic<bool> ready{false};

    AskedDocuments() = default;
    // Only while the walk lists the folder, before any thread may ask for its documents.
    AskedDocuments(AskedDocuments&& other) noexcept
        : transcript(std::move(other.transcript)),
          written(std::move(other.written)),
          written_is_prompt(other.written_is_prompt),
          ready(other.ready.load(std::memory_order_relaxed)) {}
};

// The handles asked ahead for the transcript and for the written document `output` names, when there are.
struct OpenedDocuments {
    platform::UniqueFd transcript;
    platform::UniqueFd output;
};

OpenedDocuments take_asked(AskedDocuments& asked, const std::optional<std::string>& output) {
    OpenedDocuments opened;
    if (!asked.ready.load(std::memory_order_acquire)) {
        return opened;
    }
    opened.transcript = std::move(asked.transcript);
    if (output && output->ends_with(asked.written_is_prompt ? storage::prompt_file_name
                                                            : storage::summary_file_name)) {
        opened.output = std::move(asked.written);
    }
    return opened;
}

// The recording as a hit when it passes the filters and holds every term.
std::optional<ScoredHit> score_recording_folder(const WalkShared& shared, const std::string& project,
                                                std::string_view folded_project, bool project_archived,
                                                const ListedFolder& entry,
                                                const storage::RecordingFolderName& parsed,
                                                AskedDocuments& asked, SearchScratch& scratch,
                                                WalkUses& uses) {
    const std::string_view folder = entry.path;
    const bool archived = project_archived || storage::read_archive_marker(folder);
    if (shared.request.archivedOnly && !archived) {
        return std::nullopt;
    }
    const auto state = shared.states.state_of(folder, uses.states);
    auto kind = recording_kind(folder, state.get(), shared.request.kinds);
    if (!kind) {
        return std::nullopt;
    }
    OpenedDocuments opened = take_asked(asked, kind->output);
    std::optional<ScoredDocument> output_text;
    if (kind->output) {
        output_text.emplace(shared.cache, *kind->output, scratch,
                            ScoredDocument::Buffers{scratch.content_output, scratch.folded_output}, uses.texts,
                            std::move(opened.output));
    }
    ScoredDocument transcript_text(shared.cache, file_in(folder, storage::transcript_file_name), scratch,
                                   ScoredDocument::Buffers{scratch.content_transcript, scratch.folded_transcript},
                                   uses.texts, std::move(opened.transcript));
    auto title = recording_title(folder, state.get(), output_text ? output_text->text() : nullptr);
    const std::string folded_title = title ? fold_text(*title) : std::string();
    ScoredDocument* const output_document = output_text ? &*output_text : nullptr;
    const auto score = score_recording(
        {SearchedText(std::string_view(folded_title)),
         output_document ? SearchedText(*output_document) : SearchedText(std::string_view()),
         SearchedText(folded_project), SearchedText(transcript_text)},
        shared.terms);
    if (!score) {
        return std::nullopt;
    }
    // As `search_hit_with_snippet` chooses the document.
    const bool snippet_from_output = score->field != SearchField::transcript && output_document &&
                                     output_document->text() != nullptr;
    return ScoredHit{project,
                     entry.name,
                     parsed.stamp,
                     parsed.sequence,
                     fs::path(entry.path),
                     std::move(title),
                     kind->output ? std::optional<fs::path>(std::move(*kind->output)) : std::nullopt,
                     score->points,
                     archived,
                     kind->kind,
                     score->field,
                     output_text ? output_text->walked(shared.words, snippet_from_output) : WalkedDocument{},
                     transcript_text.walked(shared.words, !snippet_from_output)};
}

// One recording folder of the walk, and the hit it gave once scored.
struct RecordingFolder {
    std::shared_ptr<const std::string> project;
    std::shared_ptr<const std::string> folded_project;
    bool project_archived = false;
    ListedFolder entry;
    storage::RecordingFolderName parsed;
    AskedDocuments asked;
    std::optional<ScoredHit> hit;
};

// The recording folders of one walk, in the order the walk lists them, taken a few at a time by every
// thread of the search to be scored. Taking them from one list spares a hand-off per job: no thread waits
// for another's job, only for the next folders to be listed.
//
// Threading: `mutex_` guards the number of folders listed, `taken_`, `asked_`, `closed_` and `idle_`; the
// deque's elements do not move as it grows, so a folder is read and written outside the lock by the one
// thread that took it, and by the walk's thread again only once every thread of the run is done.
class FolderFeed {
public:
    static constexpr std::size_t folders_per_take = 4;

    struct Take {
        std::array<RecordingFolder*, folders_per_take> folders{};
        std::size_t count = 0;
        // The folders whose documents are to be asked of the system now, ahead of their reading.
        std::size_t ask_from = 0;
        std::size_t ask_to = 0;
        std::size_t left = 0;  // listed and not taken once this take is
    };

    explicit FolderFeed(std::size_t ask_ahead) : ask_ahead_(ask_ahead) {}

    // The walk's: a folder listed; answers how many are listed and not yet taken.
    std::size_t add(RecordingFolder folder) {
        std::size_t waiting = 0;
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            folders_.push_back(std::move(folder));
            waiting = folders_.size() - taken_;
            wake = idle_ > 0;
        }
        if (wake) {
            wake_.notify_one();
        }
        return waiting;
    }

    // The walk's: no more folders.
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
    }

    // The next folders not yet taken; with `wait`, once there are some or the feed is closed. An empty
    // take: none left.
    Take take(bool wait) {
        std::unique_lock lock(mutex_);
        if (wait && taken_ == folders_.size() && !closed_) {
            ++idle_;
            wake_.wait(lock, [&] { return taken_ < folders_.size() || closed_; });
            --idle_;
        }
        Take take;
        take.count = std::min(folders_per_take, folders_.size() - taken_);
        for (std::size_t index = 0; index < take.count; ++index) {
            take.folders[index] = &folders_[taken_ + index];
        }
        taken_ += take.count;
        take.ask_from = asked_;
        asked_ = std::max(asked_, std::min(folders_.size(), taken_ + ask_ahead_));
        take.ask_to = asked_;
        take.left = folders_.size() - taken_;
        return take;
    }

    // The listed folder at `index`, which a take has made known to be listed.
    RecordingFolder& at(std::size_t index) {
        const std::lock_guard lock(mutex_);
        return folders_[index];
    }

    // The walk's, once every thread is done: every folder listed, in order.
    std::deque<RecordingFolder>& folders() { return folders_; }

private:
    const std::size_t ask_ahead_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RecordingFolder> folders_;
    std::size_t taken_ = 0;
    std::size_t asked_ = 0;
    std::size_t idle_ = 0;
    bool closed_ = false;
};

// Walks the library on the caller's thread and lists its recording folders, which the search's threads
// take from the list, read, fold and score; the caller's thread scores some too whenever it has listed
// enough ahead of them. The hits are gathered in the walk's order.
class Walk {
public:
    Walk(const WalkShared& shared, const std::function<bool()>& is_superseded, std::size_t workers)
        : shared_(shared),
          is_superseded_(is_superseded),
          ahead_(16 * workers),
          feed_(ahead_),
          uses_(workers) {}

    // The walk's thread: lists the folders of the projects searched, then scores with the others until none
    // is left. The list is closed however the listing ends, so that no other thread waits on it for ever.
    void list_and_score(const fs::path& root, const std::vector<std::string>& projects, SearchScratch& scratch) {
        {
            struct Closing {
                FolderFeed& feed;
                ~Closing() { feed.close(); }
            } closing{feed_};
            for (const std::string& name : projects) {
                if (shared_.request.project &&
                    !storage::names_equal_ignore_case(name, *shared_.request.project)) {
                    continue;
                }
                if (!project(root, name, scratch)) {
                    break;
                }
            }
        }
        help(0, scratch);
    }

    // Another thread of the search: it scores folders until the walk has listed its last and none is left.
    void help(std::size_t index, SearchScratch& scratch) {
        while (score(feed_.take(true), index, scratch) > 0) {
        }
    }

    // Every hit, in the walk's order, with the cache look-ups made, a list for each thread; once every
    // thread is done.
    std::vector<ScoredHit> take_hits(std::vector<WalkUses>& uses) {
        std::vector<ScoredHit> hits;
        for (RecordingFolder& folder : feed_.folders()) {
            if (folder.hit) {
                hits.push_back(std::move(*folder.hit));
            }
        }
        uses = std::move(uses_);
        return hits;
    }

private:
    // False when the walk stopped early.
    bool project(const fs::path& root, const std::string& name, SearchScratch& scratch) {
        const fs::path project_folder = root / name;
        const bool project_archived = storage::read_archive_marker(project_folder);
        const auto project = std::make_shared<const std::string>(name);
        const auto folded_project = std::make_shared<const std::string>(fold_text(name));
        auto names = storage::list_subfolders(project_folder);
        if (!names) {
            return true;
        }
        for (std::string& name : *names) {
            if (is_superseded_()) {
                return false;
            }
            auto parsed = storage::parse_recording_folder_name(name);
            if (!parsed) {
                continue;
            }
            std::string path = file_in(project_folder.native(), name);
            std::size_t waiting = feed_.add(RecordingFolder{project, folded_project, project_archived,
                                                            ListedFolder{std::move(name), std::move(path)},
                                                            std::move(*parsed), {}, std::nullopt});
            // Listed far enough ahead of the other threads: this one scores some too.
            while (waiting >= ahead_) {
                const FolderFeed::Take take = feed_.take(false);
                if (score(take, 0, scratch) == 0) {
                    break;
                }
                waiting = take.left;
            }
        }
        return true;
    }

    std::size_t score(const FolderFeed::Take& take, std::size_t index, SearchScratch& scratch) {
        for (std::size_t ahead = take.ask_from; ahead < take.ask_to; ++ahead) {
            ask_ahead(feed_.at(ahead));
        }
        for (std::size_t at = 0; at < take.count; ++at) {
            RecordingFolder& folder = *take.folders[at];
            folder.hit = score_recording_folder(shared_, *folder.project, *folder.folded_project,
                                                folder.project_archived, folder.entry, folder.parsed,
                                                folder.asked, scratch, uses_[index]);
        }
        return take.count;
    }

    // The documents of a recording folder that the cache does not hold are asked of the system some folders
    // ahead of their reading, so that their reads overlap: a search of a library whose documents are not in
    // memory waits on the disk for most of its time otherwise. They stay open for their reading.
    void ask_ahead(RecordingFolder& folder) {
        const std::string_view path = folder.entry.path;
        std::string transcript = file_in(path, storage::transcript_file_name);
        if (shared_.cache.has(transcript)) {
            return;
        }
        AskedDocuments& asked = folder.asked;
        asked.transcript = storage::open_to_read_soon(transcript.c_str());
        // A recording writes one of the two; the second is asked only when the first is not there.
        asked.written = storage::open_to_read_soon(file_in(path, storage::summary_file_name).c_str());
        if (!asked.written) {
            asked.written = storage::open_to_read_soon(file_in(path, storage::prompt_file_name).c_str());
            asked.written_is_prompt = true;
        }
        asked.ready.store(true, std::memory_order_release);
    }

    const WalkShared& shared_;
    const std::function<bool()>& is_superseded_;
    const std::size_t ahead_;  // folders listed ahead of the scoring before the walk's thread scores too
    FolderFeed feed_;
    std::vector<WalkUses> uses_;  // by thread; each written only by its thread during the run
};

void rank(std::vector<ScoredHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const ScoredHit& a, const ScoredHit& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (a.stamp != b.stamp) {
            return a.stamp > b.stamp;
        }
        if (a.sequence != b.sequence) {
            return a.sequence > b.sequence;
        }
        return a.project < b.project;
    });
}

}  // namespace

namespace {

// The document for a snippet: what the walk read of it, else the file read now; none when it does not read
// as text. `first_match` is then where the folded text has its first match, or none when it is to be found.
std::shared_ptr<const std::string> snippet_document(const fs::path& path, const WalkedDocument& walked,
                                                    std::optional<std::size_t>& first_match) {
    if (walked.content) {
        first_match = walked.first_match;
        return walked.content;
    }
    first_match.reset();
    auto read = storage::read_text_capped(path);
    return read ? std::make_shared<const std::string>(std::move(*read)) : nullptr;
}

}  // namespace

records::SearchHit search_hit_with_snippet(const ScoredHit& hit, const std::vector<std::string>& terms) {
    std::optional<std::size_t> first_match;
    std::shared_ptr<const std::string> content;
    if (hit.field != SearchField::transcript && hit.output) {
        content = snippet_document(*hit.output, hit.output_text, first_match);
    }
    if (!content) {
        content = snippet_document(hit.path / std::string(storage::transcript_file_name), hit.transcript_text,
                                   first_match);
    }
    const std::string text = content ? strip_markdown(*content) : std::string();
    return records::SearchHit{
        hit.project,  hit.folder, hit.title, hit.kind, hit.archived, hit.field,
        first_match ? build_snippet_at(text, *first_match, terms) : build_snippet(text, terms)};
}

namespace {

// The snippets of the hits shown, built on every thread of the search, one hit at a time.
std::vector<records::SearchHit> hits_with_snippets(const std::vector<ScoredHit>& hits, std::size_t shown,
                                                   const std::vector<std::string>& terms,
                                                   SearchWorkers& workers) {
    if (shown == 0) {
        return {};
    }
    std::vector<std::optional<records::SearchHit>> built(shown);
    std::atomic<std::size_t> next{0};
    const SearchWorkers::Body build = [&](std::size_t, SearchScratch&) {
        for (std::size_t index = next.fetch_add(1); index < shown; index = next.fetch_add(1)) {
            built[index] = search_hit_with_snippet(hits[index], terms);
        }
    };
    workers.run(build, build);
    std::vector<records::SearchHit> results;
    results.reserve(shown);
    for (std::optional<records::SearchHit>& hit : built) {
        results.push_back(std::move(*hit));
    }
    return results;
}

}  // namespace

base::Result<records::SearchResults> search_recordings(const fs::path& root,
                                                       const records::SearchRequest& request,
                                                       SearchCaches& caches,
                                                       const std::function<bool()>& is_superseded) {
    return search_recordings(root, request, caches, is_superseded, default_search_workers());
}

base::Result<records::SearchResults> search_recordings(const fs::path& root,
                                                       const records::SearchRequest& request,
                                                       SearchCaches& caches,
                                                       const std::function<bool()>& is_superseded,
                                                       std::size_t workers) {
    SearchWorkers threads(workers);
    return search_recordings(root, request, caches, is_superseded, threads);
}

base::Result<records::SearchResults> search_recordings(const fs::path& root,
                                                       const records::SearchRequest& request,
                                                       SearchCaches& caches,
                                                       const std::function<bool()>& is_superseded,
                                                       SearchWorkers& workers) {
    const std::vector<std::string> terms = parse_search_query(request.query);
    if (terms.empty()) {
        return records::SearchResults{};
    }
    const std::uint32_t limit = effective_limit(request.limit);
    auto projects = TRY(storage::scan_projects(root));
    SearchCaches previous = std::move(caches);
    SearchCaches next;
    next.texts.reserve(previous.texts.size());
    next.states.reserve(previous.states.size());
    const std::vector<SearchTerm> searched_terms(terms.begin(), terms.end());
    std::vector<ScoredHit> hits;
    std::vector<WalkUses> uses;
    {
        const SharedTextCache shared_texts(previous.texts);
        const SharedStateCache shared_states(previous.states);
        const WalkShared shared{request, terms, searched_terms, shared_texts, shared_states};
        Walk walk(shared, is_superseded, workers.workers());
        workers.run([&](std::size_t index, SearchScratch& scratch) { walk.help(index, scratch); },
                    [&](std::size_t, SearchScratch& scratch) { walk.list_and_score(root, projects, scratch); });
        hits = walk.take_hits(uses);
    }
    // The threads are done: the previous caches are the walk's alone again.
    for (WalkUses& part : uses) {
        apply_cache_uses(part.texts, previous.texts, next.texts);
        apply_state_uses(part.states, previous.states, next.states);
    }
    if (is_superseded()) {
        next.texts.merge(previous.texts);
        next.states.merge(previous.states);
    }
    caches = std::move(next);

    rank(hits);
    records::SearchResults results;
    results.total = static_cast<std::uint32_t>(hits.size());
    results.hits = hits_with_snippets(hits, std::min<std::size_t>(hits.size(), limit), terms, workers);
    results.terms = terms;
    return results;
}

}  // namespace quorvale::library::search
