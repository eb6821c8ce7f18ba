/*
 * Builds small libraries of recording folders in temporary directories, searches them and compares
 * the hits, their order, titles and snippets with what the files should give. The searches go
 * through search_recordings with a SearchCaches that the test holds, so a test can look into the
 * cache or hand it to a later search; two tests use a LibrarySearch object instead. The first
 * tests share one hand-written library with known words and scores. The later ones generate
 * libraries by fixed rules or from a fixed seed and compare searches with each other: first with
 * repeated, one worker with several, and kept workers with both.
 */
#include "library/search/search.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "library/search/library_search.hpp"
#include "library/search/snippet.hpp"
#include "library/search/strip_markdown.hpp"
#include "storage/documents.hpp"
#include "storage/file_access.hpp"
#include "support/pipeline_state_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::search {
namespace {

namespace fs = std::filesystem;
using records::RecordingType;
using records::SearchField;
using testing::pipeline_state_json;
using testing::rewrite_state_file;
using testing::TempDir;
using testing::write_file;

// Folders that exist already are accepted by create_directories, so several recordings can share a
// project. A recording gets just the files named in the map, which is how the tests make one that
// lacks a state, a summary or a transcript.
void make_recording(const fs::path& root, std::string_view project, std::string_view folder,
                    const std::map<std::string, std::string>& files) {
    const fs::path path = root / std::string(project) / std::string(folder);
    fs::create_directories(path);
    for (const auto& [name, content] : files) {
        write_file(path / name, content);
    }
}

// A small library whose recordings each answer some of the cases below.
class SearchLibrary : public ::testing::Test {
protected:
    // Seven recordings count here: three in Alpha, one in Archived and three in Roadmaps. Five
    // have a "pipeline.json"; 20250102-0900 and 20250104-0900 do not. The tests below rely on
    // these numbers and on which word stands in which file, so a word added here can change the
    // total of a row that looks unrelated.
    void SetUp() override {
        const fs::path& root = dir_.path();
        make_recording(root, "Alpha", "20250101-0900",
                       {{"pipeline.json", pipeline_state_json("meeting")},
                        {"summary.md", "# Budget review\n\nWe discussed the caf\u00E9 budget.\n"},
                        {"transcript.md", "# Transcript\n\nHello team.\n\nguten\n\nMorgen everyone\n"}});
        // Shares its stamp with the next recording, and both transcripts hold the same name, here
        // in Latin letters and there in Cyrillic. A query for "julja" therefore scores them alike
        // and leaves the order to the sequence.
        make_recording(root, "Alpha", "20250102-0900",
                       {{"summary.md", "# Notes\n\nstra\u00DFe and na\u00EFve things"},
                        {"transcript.md", "# Transcript\n\nHello\n\nJulja joined"}});
        make_recording(root, "Alpha", "20250102-0900-2",
                       {{"pipeline.json", pipeline_state_json("brainstorm")},
                        {"summary.md", "# Ideas\n\nMore ideas"},
                        {"transcript.md", "# Transcript\n\n\u042E\u043B\u044F said hello"}});
        // Not recording folders: a plain name, and a link to a real recording.
        make_recording(root, "Alpha", "notes", {{"summary.md", "caf\u00E9 budget julja"}});
        // The link's name has the form of a recording folder and its target holds real documents,
        // so a walk that followed it would return a second hit for words such as "cafe".
        fs::create_directory_symlink(root / "Alpha" / "20250101-0900", root / "Alpha" / "20250101-0901");
        make_recording(root, "Archived", "20250103-0900",
                       {{"pipeline.json", pipeline_state_json("meeting")},
                        {"summary.md", "# Old budget\n\nArchived notes"}});
        // The marker lies in the project folder and not in the recording's own, yet the recording
        // counts as archived. 20250106-0900 below covers the other way, with the marker beside its
        // documents.
        write_file(root / "Archived" / "archive.json", "{}");
        // With neither state nor summary, the title comes from the first text after the
        // transcript's heading, "Roadmap". That puts one word of "roadmap quarterly" in the title
        // and the other in the transcript, for a score of 9.
        make_recording(root, "Roadmaps", "20250104-0900",
                       {{"transcript.md", "# Transcript\n\nRoadmap\n\nquarterly targets"}});
        // The summary holds both words of "roadmap quarterly" outside its title, for a score of 8
        // against the 9 of the older recording above. The transcript repeats the word of its own
        // heading, which makes this the one hit for "transcript".
        make_recording(root, "Roadmaps", "20250105-0900",
                       {{"pipeline.json", pipeline_state_json("meeting")},
                        {"summary.md", "# Sync\n\nroadmap and quarterly"},
                        {"transcript.md", "# Transcript\n\nthe transcript was long"}});
        make_recording(root, "Roadmaps", "20250106-0900",
                       {{"pipeline.json", pipeline_state_json("prompt")},
                        {"prompt.md", "# Later\n\nNothing here"},
                        {"archive.json", "{}"}});
    }

    // Is never superseded and uses the fixture's cache, so the second search of a test starts from
    // what the first one kept.
    base::Result<records::SearchResults> search(const records::SearchRequest& request) {
        return search_recordings(dir_.path(), request, cache_, [] { return false; });
    }

    TempDir dir_;
    // Lives as long as one test: GoogleTest builds a new fixture for each, so neither files nor
    // cached texts pass from one test to the next.
    SearchCaches cache_;
};

// The part of a hit that the ranking tests compare; titles, kinds and snippets have tests of their
// own.
struct Expected {
    std::string recording;  // project/folder
    SearchField field;
};

// Keeps the order of the hits, so comparing the outcome with a list checks the ranking as well as
// the matches.
std::vector<Expected> found(const records::SearchResults& results) {
    std::vector<Expected> hits;
    for (const records::SearchHit& hit : results.hits) {
        hits.push_back({hit.project + "/" + hit.folder, hit.field});
    }
    return hits;
}

// Lets EXPECT_EQ compare whole vectors of Expected. It has to stay in the namespace of the type,
// where argument-dependent lookup finds it from inside the standard library and GoogleTest.
bool operator==(const Expected& a, const Expected& b) {
    return a.recording == b.recording && a.field == b.field;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails; without it the
// message would show the raw bytes of the struct.
void PrintTo(const Expected& hit, std::ostream* out) {
    *out << hit.recording << " (" << json::enum_name(hit.field) << ")";
}

// Sets the words alone; project, kinds, archivedOnly and limit keep their defaults until a test
// changes them.
records::SearchRequest query(std::string text) {
    records::SearchRequest request;
    request.query = std::move(text);
    return request;
}

// One row for each rule of matching and ranking. The scores that the rows rest on are 8 for a term
// in the title, 4 in the written document, 2 in the project name and 1 in the transcript, added up
// over the terms; ties go to the later stamp, then to the higher sequence.
TEST_F(SearchLibrary, FoldsPhrasesFiltersScoresAndTies) {
    auto archived_only = query("budget");
    archived_only.archivedOnly = true;
    auto meetings = query("julja");
    meetings.kinds = {RecordingType::meeting};
    auto brainstorms = query("julja");
    brainstorms.kinds = {RecordingType::brainstorm};
    auto one_project = query("budget");
    // The folder is named "Alpha", so this finds its recordings only if the project filter ignores
    // case.
    one_project.project = "ALPHA";
    auto unknown_project = query("budget");
    unknown_project.project = "Beta";
    auto limited = query("roadmaps");
    limited.limit = 1;
    // A limit of zero is raised to one, while the total still counts all three matches.
    auto zero_limit = query("roadmaps");
    zero_limit.limit = 0;

    // The total counts the matches before the limit cuts the list, so it may be larger than the
    // number of hits: the row with limit 1 expects one hit and a total of 3.
    struct Row {
        std::string name;
        records::SearchRequest request;
        std::vector<Expected> hits;
        std::uint32_t total;
    };
    const Row rows[] = {
        {"accents fold", query("Caf\u00E9"), {{"Alpha/20250101-0900", SearchField::output}}, 1},
        {"upper case folds", query("CAFE"), {{"Alpha/20250101-0900", SearchField::output}}, 1},
        {"sharp s", query("strasse"), {{"Alpha/20250102-0900", SearchField::output}}, 1},
        {"diaeresis", query("naive"), {{"Alpha/20250102-0900", SearchField::output}}, 1},
        // Same score and stamp: the higher sequence first. The Cyrillic name folds to the Latin one.
        {"cyrillic and sequence tie",
         query("julja"),
         {{"Alpha/20250102-0900-2", SearchField::transcript},
          {"Alpha/20250102-0900", SearchField::transcript}},
         2},
        {"phrase across blank lines",
         query("\u201Eguten Morgen\u201C"),
         {{"Alpha/20250101-0900", SearchField::transcript}},
         1},
        {"missing closing mark",
         query("\"guten morgen everyone"),
         {{"Alpha/20250101-0900", SearchField::transcript}},
         1},
        {"one term from three spellings",
         query("cafe Caf\u00E9 CAF\u00C9"),
         {{"Alpha/20250101-0900", SearchField::output}},
         1},
        // The heading "# Transcript" is never searched; the same word later in a transcript is.
        {"transcript heading skipped",
         query("transcript"),
         {{"Roadmaps/20250105-0900", SearchField::transcript}},
         1},
        // Title (8) plus transcript (1) beats output twice (4 + 4) although older.
        {"title and transcript score 9",
         query("roadmap quarterly"),
         {{"Roadmaps/20250104-0900", SearchField::transcript},
          {"Roadmaps/20250105-0900", SearchField::output}},
         2},
        // Both titles hold the word (8 each): the later stamp first.
        {"equal scores by stamp",
         query("budget"),
         {{"Archived/20250103-0900", SearchField::output}, {"Alpha/20250101-0900", SearchField::output}},
         2},
        {"archived only, archived by its project",
         archived_only,
         {{"Archived/20250103-0900", SearchField::output}},
         1},
        {"kinds leave out recordings without state", meetings, {}, 0},
        {"kinds keep the matching kind",
         brainstorms,
         {{"Alpha/20250102-0900-2", SearchField::transcript}},
         1},
        {"project named in another case", one_project, {{"Alpha/20250101-0900", SearchField::output}}, 1},
        {"unknown project", unknown_project, {}, 0},
        // Found only in the project name: score 2, field project; an archived recording is searched too.
        {"project name only",
         query("roadmaps"),
         {{"Roadmaps/20250106-0900", SearchField::project},
          {"Roadmaps/20250105-0900", SearchField::project},
          {"Roadmaps/20250104-0900", SearchField::project}},
         3},
        {"limit 1", limited, {{"Roadmaps/20250106-0900", SearchField::project}}, 3},
        {"limit 0 shows one", zero_limit, {{"Roadmaps/20250106-0900", SearchField::project}}, 3},
        {"every term must be somewhere", query("budget nowhere"), {}, 0},
        {"empty query", query(""), {}, 0},
        {"white space only", query(" \t\u00A0"), {}, 0},
        {"quotation marks only", query("\"\""), {}, 0},
    };
    // The rows share the fixture's cache, so a row also shows that what the rows before it left
    // there, under other words and filters, does not change its outcome.
    for (const Row& row : rows) {
        const auto results = search(row.request);
        // Stops the test before the result is dereferenced, which would be undefined if it held an
        // error.
        ASSERT_TRUE(results) << row.name;
        EXPECT_EQ(found(*results), row.hits) << row.name;
        EXPECT_EQ(results->total, row.total) << row.name;
    }
}

TEST_F(SearchLibrary, HitsCarryTitleKindArchiveAndMarkedSnippet) {
    // Both words occur in the library, but in no recording together: "roadmaps" is matched by the
    // project of that name, whose recordings lack "budget".
    const auto results = search(query("roadmaps budget"));
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->hits.empty());

    const auto budget = search(query("Budget"));
    ASSERT_TRUE(budget);
    // The terms come back as they were searched, folded, and not as they were typed.
    EXPECT_EQ(budget->terms, std::vector<std::string>{"budget"});
    ASSERT_EQ(budget->hits.size(), 2u);
    // Both titles hold the word and score 8, so the later stamp, 20250103, puts the archived
    // recording first.
    const records::SearchHit& archived = budget->hits[0];
    EXPECT_EQ(archived.title, "Old budget");
    EXPECT_EQ(archived.kind, RecordingType::meeting);
    EXPECT_TRUE(archived.archived);
    // The heading mark is gone and the blank line after the heading has become one space, so the
    // parts put together read "Old budget Archived notes". The marked part holds the matched word
    // alone.
    EXPECT_EQ(archived.snippet, (std::vector<records::SnippetPart>{
                                    {"Old ", false}, {"budget", true}, {" Archived notes", false}}));
    EXPECT_FALSE(budget->hits[1].archived);

    // A project-only hit shows the start of its written document without a marked part.
    const auto project = search(query("roadmaps"));
    // All three hits score 2 for the project name and stand by falling stamp: index 0 is
    // 20250106-0900, the prompt, and index 2 is 20250104-0900, which has a transcript only.
    ASSERT_TRUE(project);
    EXPECT_EQ(project->hits[0].snippet, (std::vector<records::SnippetPart>{{"Later Nothing here", false}}));
    EXPECT_EQ(project->hits[0].kind, RecordingType::prompt);
    EXPECT_TRUE(project->hits[0].archived);
    // Without a written document the transcript is shown; without "pipeline.json" there is no kind.
    EXPECT_EQ(project->hits[2].snippet,
              (std::vector<records::SnippetPart>{{"Roadmap quarterly targets", false}}));
    EXPECT_EQ(project->hits[2].kind, std::nullopt);
    EXPECT_EQ(project->hits[2].title, "Roadmap");
}

TEST_F(SearchLibrary, ARecordingWithoutReadableDocumentsHasAnEmptySnippet) {
    // The bytes FF and FE occur nowhere in UTF-8, so the summary cannot be read as text, and there
    // is no transcript to fall back on. The recording is still found, by the name of its project.
    make_recording(dir_.path(), "Empty", "20250107-0900", {{"summary.md", "\xFF\xFE not text"}});
    const auto results = search(query("empty"));
    ASSERT_TRUE(results);
    ASSERT_EQ(results->hits.size(), 1u);
    EXPECT_EQ(results->hits[0].field, SearchField::project);
    EXPECT_TRUE(results->hits[0].snippet.empty());
}

TEST_F(SearchLibrary, ASupersededSearchStopsEarlyAndKeepsTheCache) {
    // Fills the cache from the whole library. The words of the query do not matter for this:
    // documents without a match are kept too, as are the states of the five recordings that have
    // one.
    ASSERT_TRUE(search(query("the")));
    const std::size_t cached = cache_.texts.size();
    ASSERT_GT(cached, 5u);
    EXPECT_EQ(cache_.states.size(), 5u);

    // Overtaken after its first recording folder: the walk stops, the hit it has is ranked and shown.
    int asked = 0;
    // The callback answers false to the first question and true from the second on, so no more
    // than one folder is scored. The cache must come out at its full size all the same: a walk
    // that stopped early has not seen the other documents and cannot tell whether they are gone.
    const auto results = search_recordings(dir_.path(), query("a"), cache_, [&] { return ++asked > 1; });
    ASSERT_TRUE(results);
    EXPECT_LE(results->total, 1u);
    EXPECT_EQ(results->hits.size(), results->total);
    EXPECT_EQ(results->terms, std::vector<std::string>{"a"});
    EXPECT_EQ(cache_.texts.size(), cached);
    EXPECT_EQ(cache_.states.size(), 5u);

    // A search that runs to its end keeps only the documents it looked at.
    auto alpha_only = query("a");
    // Narrows the walk to three of the seven recordings. It runs to its end, so the entries of the
    // other projects are dropped, and of the five states the two from Alpha's meeting and
    // brainstorm remain.
    alpha_only.project = "Alpha";
    ASSERT_TRUE(search(alpha_only));
    EXPECT_EQ(cache_.texts.size(), 6u);  // three summaries and three transcripts
    EXPECT_EQ(cache_.states.size(), 2u);

    // A query without terms leaves the cache alone.
    ASSERT_TRUE(search(query("  ")));
    // Had the blank query counted as a walk that ran to its end without looking at a document, the
    // cache would be empty here.
    EXPECT_EQ(cache_.texts.size(), 6u);
}

TEST_F(SearchLibrary, ChangedDocumentsAreReadAgain) {
    LibrarySearch library;
    // Shows that the word is in no document yet, and gives the object a first look at the old
    // transcript. Both runs must use the same object, or the second would have nothing outdated to
    // trip over.
    ASSERT_EQ(library.run(dir_.path(), query("fresh"))->total, 0u);
    write_file(dir_ / "Alpha" / "20250102-0900" / "transcript.md", "# Transcript\n\nsomething fresh");
    const auto again = library.run(dir_.path(), query("fresh"));
    ASSERT_TRUE(again);
    EXPECT_EQ(found(*again), (std::vector<Expected>{{"Alpha/20250102-0900", SearchField::transcript}}));
}

TEST_F(SearchLibrary, AChangedWrittenDocumentGivesItsNewTitle) {
    // Gives the title of the hit in the named folder, or none if the folder has no hit, so a lost
    // hit fails the comparison with the title instead of ending the test.
    const auto title_of = [](const records::SearchResults& results, std::string_view folder) {
        for (const records::SearchHit& hit : results.hits) {
            if (hit.folder == folder) {
                return hit.title;
            }
        }
        // The return type is deduced, so this has to be the same type as the title returned above;
        // a bare std::nullopt would not compile.
        return std::optional<std::string>();
    };
    const auto first = search(query("budget"));
    ASSERT_TRUE(first);
    EXPECT_EQ(title_of(*first, "20250101-0900"), "Budget review");
    // The word stays in the body, so the recording is still a hit, while the title no longer holds
    // it. The new title must come back with its accent, as written and not as folded.
    write_file(dir_ / "Alpha" / "20250101-0900" / "summary.md", "# Caf\u00E9 plans\n\nThe budget again.\n");
    const auto again = search(query("budget"));
    ASSERT_TRUE(again);
    EXPECT_EQ(title_of(*again, "20250101-0900"), "Caf\u00E9 plans");
}

// The pipeline state is kept between searches as the documents are: every change of its file shows in the
// next search, in the kind, the document searched and the title, even a change that keeps its length.
TEST_F(SearchLibrary, AChangedPipelineStateShowsInTheNextSearch) {
    const fs::path folder = dir_ / "Alpha" / "20250102-0900";
    const fs::path state_file = folder / "pipeline.json";
    // "prompt" and "meeting" padded to one length.
    const auto padded_state = [](std::string_view kind) { return pipeline_state_json(kind, 10); };
    LibrarySearch library;
    // Looks at the one recording the test changes; the word "hello" has hits in other recordings
    // as well, and those are passed over.
    const auto hit_of = [&](std::string_view words) -> std::optional<records::SearchHit> {
        const auto results = library.run(dir_.path(), query(std::string(words)));
        EXPECT_TRUE(results) << words;
        for (const records::SearchHit& hit : results->hits) {
            if (hit.project == "Alpha" && hit.folder == "20250102-0900") {
                return hit;
            }
        }
        return std::nullopt;
    };
    // What one change of the state file should lead to. The rows run in order on the same file, so
    // a row also tests the step from the state before it.
    struct Row {
        std::string_view change;
        std::optional<std::string> state;  // none: no file
        bool same_length_later = false;
        std::optional<RecordingType> kind;
        bool summary_searched = false;
        std::optional<std::string> title;  // none: the transcript's
    };
    // A prompt's written document is "prompt.md", which this folder lacks, so its summary is not
    // searched and the title comes from the transcript. With no state, or one that cannot be
    // parsed, there is no kind: the summary is searched, but the title is again the transcript's.
    const Row rows[] = {
        {"no state", std::nullopt, false, std::nullopt, true, std::nullopt},
        {"a meeting", padded_state("meeting"), false, RecordingType::meeting, true, "Notes"},
        {"a prompt, same length, later", padded_state("prompt"), true, RecordingType::prompt, false,
         std::nullopt},
        {"a brainstorm", pipeline_state_json("brainstorm"), false, RecordingType::brainstorm, true, "Notes"},
        {"broken", "{\"kind\":", false, std::nullopt, true, std::nullopt},
        {"a meeting again", pipeline_state_json("meeting"), false, RecordingType::meeting, true, "Notes"},
        {"removed", std::nullopt, false, std::nullopt, true, std::nullopt},
    };
    // Asked for without a kind, as for a recording that has no state, this is the title expected
    // in the rows that name none.
    const auto transcript_title = storage::document_title(folder, std::nullopt);
    ASSERT_TRUE(transcript_title);
    // Were the two titles the same, the rows could not tell a title taken from the summary from
    // one taken from the transcript.
    ASSERT_NE(*transcript_title, "Notes");
    for (const Row& row : rows) {
        // A fatal failure inside a helper only returns from the helper. This wrapper ends the test
        // as well, so that no row is judged against a file that was not rewritten.
        ASSERT_NO_FATAL_FAILURE(rewrite_state_file(state_file, row.state, row.same_length_later))
            << row.change;
        // The word stands in the transcript, which is searched whatever the state says, so there
        // is a hit in each row to read the kind and title from.
        const auto hit = hit_of("hello");
        ASSERT_TRUE(hit) << row.change;
        EXPECT_EQ(hit->kind, row.kind) << row.change;
        EXPECT_EQ(hit->title, row.title ? row.title : transcript_title) << row.change;
        // The word stands in the summary alone, so whether the recording is found tells whether
        // its summary was searched.
        EXPECT_EQ(hit_of("naive").has_value(), row.summary_searched) << row.change;
    }
}

// The snippet is built from the document as it reads when the search ends, whether its folded text is cached
// from an earlier search, read afresh, or the document changed, vanished or came back since, even keeping its
// length.
TEST_F(SearchLibrary, ASnippetShowsTheDocumentAsItIsNow) {
    const fs::path folder = dir_ / "Alpha" / "20250102-0900";
    // Fifty words with single spaces between them make 249 bytes, enough to keep a term at one end
    // out of a snippet cut at the other.
    std::string filler = "word";
    for (int count = 1; count < 50; ++count) {
        filler += " word";
    }
    // The term at the end or at the start of one length: the windows around them differ.
    const std::string late = filler + " julja end\n";
    // Both texts are 260 bytes long: 249 and 11 for the late one, 6 and 249 and 5 for the early
    // one. Swapping them leaves the file's length as it was, so a search that went by length alone
    // would show the old text.
    const std::string early = "julja " + filler + " end\n";
    struct Row {
        std::string_view change;
        std::string_view file;
        std::optional<std::string> text;  // none: the file removed
        bool same_length_later = false;
        std::string_view shown;  // the file whose text the snippet shows; empty: no hit
    };
    // The rows build on each other: the transcript that is put back in the fifth row still holds
    // the term when the summary breaks or is removed, and is then the document shown. While both
    // hold it, the summary wins with its higher score. In the row without a transcript the
    // original summary lacks the term, so there is no hit.
    const Row rows[] = {
        {"transcript, term late", "transcript.md", "# Transcript\n\n" + late, false, "transcript.md"},
        {"transcript, term early", "transcript.md", "# Transcript\n\n" + early, true, "transcript.md"},
        {"transcript, term late again", "transcript.md", "# Transcript\n\n" + late, true, "transcript.md"},
        {"transcript removed", "transcript.md", std::nullopt, false, ""},
        {"transcript back", "transcript.md", "# Transcript\n\n" + early, false, "transcript.md"},
        {"summary, term late", "summary.md", "# Notes\n\n" + late, false, "summary.md"},
        {"summary, term early", "summary.md", "# Notes\n\n" + early, true, "summary.md"},
        {"summary not text", "summary.md", "# Notes\xFF\n" + late, false, "transcript.md"},
        {"summary removed", "summary.md", std::nullopt, false, "transcript.md"},
        {"summary back", "summary.md", "# Notes\n\n" + late, false, "summary.md"},
    };
    const std::vector<std::string> terms{"julja"};
    // Proves that the snippet tells the two texts apart; otherwise an outdated snippet would pass
    // unseen.
    ASSERT_NE(build_snippet(late, terms), build_snippet(early, terms));
    const auto shown_of = [&](const records::SearchResults& results) -> std::optional<records::SearchHit> {
        for (const records::SearchHit& hit : results.hits) {
            if (hit.project == "Alpha" && hit.folder == "20250102-0900") {
                return hit;
            }
        }
        return std::nullopt;
    };
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(
            rewrite_state_file(folder / std::string(row.file), row.text, row.same_length_later))
            << row.change;
        // The first pass meets the change with a cache from before it, the second with the cache
        // the first pass left. Both must show the same text.
        for (int pass = 0; pass < 2; ++pass) {
            const auto results = search(query("julja"));
            ASSERT_TRUE(results) << row.change;
            const auto hit = shown_of(*results);
            ASSERT_EQ(hit.has_value(), !row.shown.empty()) << row.change;
            // The row expects no hit, as checked just above, so there is no snippet to compare.
            if (!hit) {
                continue;
            }
            const auto text = storage::read_text_capped(folder / std::string(row.shown));
            ASSERT_TRUE(text) << row.change;
            // The expected snippet is made from the file as it is at this moment, without any
            // cache, so a hit cut from older text fails.
            EXPECT_EQ(hit->snippet, build_snippet(strip_markdown(*text), terms))
                << row.change << ", pass " << pass;
        }
    }
}

// Recording folders that appear, vanish, or turn into links or files between two searches show so in the
// next one.
TEST_F(SearchLibrary, RecordingFoldersThatComeAndGoShowInTheNextSearch) {
    const fs::path folder = dir_ / "Roadmaps" / "20250108-0900";
    const TempDir elsewhere;  // outside the library
    // Has the same name and text as the recording made inside the library, so a search that
    // followed the link would return just the hit that the link row rules out.
    make_recording(elsewhere.path(), "Other", "20250108-0900", {{"summary.md", "# Zebra\n\nzebra notes"}});
    const auto make_folder = [&] {
        make_recording(dir_.path(), "Roadmaps", "20250108-0900", {{"summary.md", "# Zebra\n\nzebra notes"}});
    };
    // The change is a function, so that it runs when its row is reached and not while the table is
    // built.
    struct Row {
        std::string_view change;
        std::function<void()> apply;
        bool found;
    };
    // The order is fixed, since a change may need what the row before it left: the link can be
    // created only once the folder is gone.
    const Row rows[] = {
        {"none yet", [] {}, false},
        {"a folder added", make_folder, true},
        {"the folder removed", [&] { fs::remove_all(folder); }, false},
        {"a link to a recording elsewhere",
         [&] { fs::create_directory_symlink(elsewhere / "Other" / "20250108-0900", folder); }, false},
        {"the link replaced by the folder",
         [&] {
             // Removes the link itself and leaves its target. Without this, create_directories
             // would accept the link as an existing directory, and the summary would be written
             // outside the library.
             fs::remove(folder);
             make_folder();
         },
         true},
        {"the folder replaced by a file",
         [&] {
             // The file takes the recording's name and holds the searched word, so it stays out of
             // the hits only because it is not a folder.
             fs::remove_all(folder);
             write_file(folder, "zebra");
         },
         false},
        {"the folder back",
         [&] {
             // The plain file has to go first, as create_directories cannot make a folder where a
             // file of that name stands.
             fs::remove(folder);
             make_folder();
         },
         true},
    };
    for (const Row& row : rows) {
        row.apply();
        const auto results = search(query("zebra"));
        ASSERT_TRUE(results) << row.change;
        const std::vector<Expected> expected =
            row.found ? std::vector<Expected>{{"Roadmaps/20250108-0900", SearchField::output}}
                      : std::vector<Expected>{};
        EXPECT_EQ(found(*results), expected) << row.change;
    }
}

// A root that does not exist is a library without recordings and gives an empty result; one that
// exists but is not a folder gives an error.
TEST(SearchRecordings, AMissingRootHasNoHitsAndAnUnlistableOneFails) {
    TempDir dir;
    SearchCaches cache;
    const auto none = search_recordings(dir / "missing", query("x"), cache, [] { return false; });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->total, 0u);
    write_file(dir / "file", "not a folder");
    EXPECT_FALSE(search_recordings(dir / "file", query("x"), cache, [] { return false; }));
}

TEST(SearchRecordings, TheLimitIsCappedAndTotalCountsEveryMatch) {
    TempDir dir;
    // One recording more than the cap of 500, so the cap shows. The sequences run from 2 to 502,
    // and the highest comes first only if they are compared as numbers: as text, "99" would rank
    // above "502".
    for (int index = 0; index < 501; ++index) {
        make_recording(dir.path(), "Many", fmt::format("20250101-0900-{}", index + 2),
                       {{"transcript.md", "common word"}});
    }
    SearchCaches cache;
    struct Row {
        std::optional<std::uint32_t> limit;
        std::size_t shown;
    };
    // No limit means 100, zero becomes 1, a limit in range is kept and 1000 is cut to 500. The
    // total stays 501 in each case.
    for (const Row& row : {Row{std::nullopt, 100}, Row{0, 1}, Row{7, 7}, Row{1000, 500}}) {
        auto request = query("common");
        request.limit = row.limit;
        const auto results = search_recordings(dir.path(), request, cache, [] { return false; });
        ASSERT_TRUE(results);
        EXPECT_EQ(results->hits.size(), row.shown);
        EXPECT_EQ(results->total, 501u);
        // The same score and stamp throughout: highest sequence first.
        EXPECT_EQ(results->hits[0].folder, "20250101-0900-502");
    }
}

// Three projects whose recordings share stamps, kinds and words, with folds, archived ones and documents
// that are not text: ties everywhere, so that any change of order between workers would show.
void make_tied_library(const fs::path& root, int per_project) {
    // Five of the six fold to texts that share a word with another: two hold "cafe", two "julja"
    // and two "plan". Queries thus match different spellings with equal scores.
    const std::string_view words[] = {"caf\u00E9 budget", "CAFE",          "\u042E\u043B\u044F plan",
                                      "stra\u00DFe",      "Release  plan", "\u201Cjulja\u201D"};
    const std::string_view kinds[] = {"meeting", "brainstorm", "prompt"};
    for (const std::string_view project : {"North", "South", "West"}) {
        for (int index = 0; index < per_project; ++index) {
            std::map<std::string, std::string> files;
            // The remainders by 3 for the kind, 4 for the day, 6 for the words, 7 for the archive
            // and 11 for broken text mix these traits in many ways, yet the same library comes out
            // on each call.
            const std::string_view kind = kinds[index % 3];
            files["pipeline.json"] = pipeline_state_json(kind);
            const std::string document = fmt::format("# {} {}\n\nNotes on {} and {}.\n", words[index % 6],
                                                     index, words[(index + 1) % 6], words[(index * 5) % 6]);
            // With 40 recordings in a project, indexes 0, 11, 22 and 33 get a written document
            // that is not text; they can still be found by transcript or project name.
            files[kind == "prompt" ? "prompt.md" : "summary.md"] =
                index % 11 == 0 ? "\xFF not text" : document;
            files["transcript.md"] = fmt::format("# Transcript\n\n**Speaker:** {} then {}\n",
                                                 words[(index + 2) % 6], words[(index + 3) % 6]);
            if (index % 7 == 0) {
                files["archive.json"] = "{}";
            }
            // Index 0 gives "20250101-0900" and index 4 gives "20250101-0900-4": the same stamp,
            // told apart by the sequence. The three projects repeat the same names, so ties cross
            // projects too.
            make_recording(root, project,
                           fmt::format("202501{:02}-0900{}", 1 + index % 4,
                                       index < 4 ? std::string() : fmt::format("-{}", index)),
                           files);
        }
    }
}

// Documents put together from pieces that the stripping and the fold treat apart, with broken sequences now
// and then: the repeated search, which keeps only each document's triples and reads again the documents they
// may hold a term in, must find and show exactly what the first one found, reading everything.
void make_hostile_library(const fs::path& root, int recordings) {
    const std::string_view pieces[] = {
        "# ",   "**",     "*",      "_",      "`",        "[",        "](x)",         "![a](b)", "\n",
        "\n\n", "- ",     "> ",     "1. ",    "word ",    "WORD",     "caf\u00E9 ",   "CAFE",    "stra\u00DFe",
        "\u042E\u043B\u044F", "\u00A0", "\u00AD", "e\u0301", "\u2014", "\u201Cjulja\u201D", "\u4E2D\u6587",
        "\u3000", "\xC3",   "\xFF",   "\xF0\x9F\x98\x80", "Speaker 1: ", "budget", " plan ", "#",       "\t"};
    // The seed is fixed and the standard defines the numbers that mt19937 draws, so the library is
    // the same in each run and a failure can be repeated.
    std::mt19937 random(7);
    const auto document = [&](int count) {
        std::string text;
        for (int index = 0; index < count; ++index) {
            const std::string_view piece = pieces[random() % std::size(pieces)];
            // Most documents well-formed: the bytes of broken sequences only now and then.
            if ((piece == "\xC3" || piece == "\xFF") && random() % 16 != 0) {
                // The count is thus an upper bound: a skipped piece is not replaced. Without the
                // skipping, nearly every longer document would hold a broken sequence, and little
                // text would be left to search.
                continue;
            }
            text += piece;
        }
        return text;
    };
    const std::string_view kinds[] = {"meeting", "brainstorm", "prompt"};
    for (int index = 0; index < recordings; ++index) {
        std::map<std::string, std::string> files;
        const std::string_view kind = kinds[index % 3];
        // One recording in five has no state, but its written document is still named after the
        // kind it would have had. The search therefore meets both "summary.md" and "prompt.md"
        // without a kind to tell it which to expect.
        if (index % 5 != 0) {
            files["pipeline.json"] = pipeline_state_json(kind);
        }
        files[kind == "prompt" ? "prompt.md" : "summary.md"] = document(static_cast<int>(random() % 40));
        // Some long enough that their triples fill many bits, and some empty.
        files["transcript.md"] = document(static_cast<int>(random() % (index % 9 == 0 ? 3000 : 80)));
        // The project name "Odd" gives the query "odd" something to match besides the documents.
        make_recording(root, index % 2 == 0 ? "Even" : "Odd", fmt::format("20250101-0900-{}", index + 2),
                       files);
    }
}

// The snippet of a hit as the document its field names reads now, cut from the whole stripped text.
std::vector<records::SnippetPart> snippet_read_now(const fs::path& root, const records::SearchHit& hit,
                                                  const std::vector<std::string>& terms) {
    // Works out the expected snippet without the search or its cache: picks the document from the
    // hit's field and kind, reads it from disk and cuts the snippet from all of it. The choice of
    // document here must follow that of the search, or the tests would compare different texts.
    const fs::path folder = root / hit.project / hit.folder;
    std::optional<std::string> text;
    if (hit.field != SearchField::transcript) {
        if (hit.kind) {
            text = storage::read_text_capped(folder / std::string(storage::document_name_for(*hit.kind)));
        } else {
            // Without a kind either name may be there, and the summary goes first. The loop ends
            // at the first file present even if it cannot be read, so a broken summary leads to
            // the transcript and not to the prompt.
            for (const std::string_view name : {storage::summary_file_name, storage::prompt_file_name}) {
                if (storage::is_plain_file(folder / std::string(name))) {
                    text = storage::read_text_capped(folder / std::string(name));
                    break;
                }
            }
        }
    }
    // Reached for a hit in the transcript, and also when the written document is absent or is not
    // text.
    if (!text) {
        text = storage::read_text_capped(folder / std::string(storage::transcript_file_name));
    }
    return build_snippet(strip_markdown(text.value_or("")), terms);
}

TEST(SearchRecordings, ARepeatedSearchFindsAndShowsWhatTheFirstDid) {
    TempDir dir;
    make_hostile_library(dir.path(), 160);
    // The default limit of 100 may cut off hits among 160 recordings; this request shows and
    // compares all of them.
    auto limited = query("word");
    limited.limit = 500;
    // "e" and "wo" are shorter than three bytes, so triples cannot rule out a document for them.
    // "zzz" occurs in none of the pieces, and "\"word word\"" may match across a joint between two
    // pieces.
    const std::vector<records::SearchRequest> requests = {
        query("word"), query("cafe"),          query("strasse julja"), query("\"word word\""),
        query("e"),    query("wo"),            query("\u044E\u043B"),   query("speaker 1"),
        query("zzz"),  query("plan budget"),   query("\u4E2D"),         query("odd"),
        limited};
    for (const records::SearchRequest& request : requests) {
        // New for each request, so the first search has nothing to reuse and the second reuses
        // only what the same query left.
        SearchCaches cache;
        const auto first = search_recordings(dir.path(), request, cache, [] { return false; });
        ASSERT_TRUE(first) << request.query;
        const auto again = search_recordings(dir.path(), request, cache, [] { return false; });
        ASSERT_TRUE(again) << request.query;
        // Compares the results whole, with order, total, titles and snippets.
        EXPECT_EQ(*again, *first) << request.query;
        // The snippets cut from what the walk read are those of the documents read again whole.
        for (const records::SearchHit& hit : first->hits) {
            EXPECT_EQ(hit.snippet, snippet_read_now(dir.path(), hit, first->terms))
                << request.query << " in " << hit.project << "/" << hit.folder;
        }
    }
    // And with a cache that other queries filled, on one worker and on several.
    for (const std::size_t workers : {1u, 4u}) {
        // Stays the same through all requests for one number of workers, while the cache inside
        // the loop below starts empty each time. A difference between the two results therefore
        // comes from what earlier queries left.
        SearchCaches cache;
        for (const records::SearchRequest& request : requests) {
            SearchCaches empty;
            const auto first = search_recordings(
                dir.path(), request, empty, [] { return false; }, workers);
            const auto cached = search_recordings(
                dir.path(), request, cache, [] { return false; }, workers);
            ASSERT_TRUE(first && cached) << request.query;
            EXPECT_EQ(*cached, *first) << request.query << " on " << workers << " workers";
        }
    }
}

TEST(SearchRecordings, OneWorkerAndSeveralFindTheSame) {
    TempDir dir;
    make_tied_library(dir.path(), 40);
    auto limited = query("plan");
    // Far fewer than the matches, so the cut falls among equal scores and shows whether several
    // workers break ties as one does.
    limited.limit = 7;
    auto brainstorms = query("cafe");
    brainstorms.kinds = {RecordingType::brainstorm};
    auto archived = query("julja");
    archived.archivedOnly = true;
    // "north" occurs in no document, only as a project name, so that request needs one term from
    // the text and one from the project.
    const std::vector<records::SearchRequest> requests{query("cafe"),          query("\"release plan\" julja"),
                                                       query("strasse north"), limited,
                                                       brainstorms,            archived};
    // On threads kept from one search to the next, as the program's searches run, whatever the searches
    // before left in their buffers; with a cache of its own, and with one that the others filled.
    SearchWorkers kept(3);
    SearchCaches kept_cache;
    for (const records::SearchRequest& request : requests) {
        SearchCaches alone_cache;
        // One worker with an empty cache sets the result that the kept workers have to match.
        const auto alone = search_recordings(
            dir.path(), request, alone_cache, [] { return false; }, 1);
        SearchCaches empty;
        const auto on_kept = search_recordings(
            dir.path(), request, empty, [] { return false; }, kept);
        const auto on_kept_cached = search_recordings(
            dir.path(), request, kept_cache, [] { return false; }, kept);
        ASSERT_TRUE(alone && on_kept && on_kept_cached) << request.query;
        EXPECT_EQ(*on_kept, *alone) << request.query;
        EXPECT_EQ(*on_kept_cached, *alone) << request.query;
    }
    for (const records::SearchRequest& request : requests) {
        SearchCaches alone_cache;
        const auto alone = search_recordings(
            dir.path(), request, alone_cache, [] { return false; }, 1);
        ASSERT_TRUE(alone) << request.query;
        // Guards the comparisons that follow: two empty results would be equal and prove nothing.
        ASSERT_GT(alone->total, 0u) << request.query;
        for (const std::size_t workers : {2u, 5u}) {
            SearchCaches cache;
            const auto several = search_recordings(
                dir.path(), request, cache, [] { return false; }, workers);
            ASSERT_TRUE(several) << request.query;
            EXPECT_EQ(*several, *alone) << request.query << " on " << workers << " workers";
            // The cache must end up with as many entries as one worker leaves, so none may be lost
            // when the documents are read on different threads.
            EXPECT_EQ(cache.texts.size(), alone_cache.texts.size()) << request.query;
            EXPECT_EQ(cache.states.size(), alone_cache.states.size()) << request.query;
            // Again with the cache filled on other threads.
            EXPECT_EQ(*search_recordings(
                          dir.path(), request, cache, [] { return false; }, workers),
                      *alone);
        }
    }
}

TEST(SearchRecordings, ASupersededSearchOnSeveralWorkersStopsWhereOneWouldStop) {
    TempDir dir;
    // The number in each text makes the snippets differ, so showing another ten recordings than
    // one worker does would fail the last comparison even though the scores are equal.
    for (int index = 0; index < 200; ++index) {
        make_recording(dir.path(), "Many", fmt::format("20250101-0900-{}", index + 2),
                       {{"transcript.md", fmt::format("common word {}", index)}});
    }
    SearchCaches full_cache;
    ASSERT_EQ(search_recordings(
                  dir.path(), query("common"), full_cache, [] { return false; }, 4)
                  ->total,
              200u);

    std::optional<records::SearchResults> first;
    // Twice on kept threads: a walk that stopped early leaves them as ready as one that ran to its end.
    SearchWorkers kept(4);
    // Zero stands for the kept workers and comes twice, so the second of these runs follows a walk
    // that was stopped on the same threads.
    for (const std::size_t workers : {1u, 4u, 0u, 0u}) {
        // Overtaken at the eleventh recording folder: the ten before it are scored and shown, no more.
        SearchCaches cache = full_cache;
        // A plain int without a lock, so the count relies on the search asking from one thread at
        // a time, however many workers it has.
        int asked = 0;
        const auto superseded = [&] { return ++asked > 10; };
        const auto results = workers == 0
                                 ? search_recordings(dir.path(), query("common"), cache, superseded, kept)
                                 : search_recordings(dir.path(), query("common"), cache, superseded, workers);
        ASSERT_TRUE(results);
        EXPECT_EQ(results->total, 10u) << workers;
        EXPECT_EQ(results->hits.size(), 10u) << workers;
        EXPECT_EQ(asked, 12) << workers;  // the eleventh folder, and once more at the end
        // The cache started as a copy of the full one, and a stopped walk must not drop the
        // entries of the 190 folders it did not score.
        EXPECT_EQ(cache.texts.size(), full_cache.texts.size()) << workers;
        EXPECT_EQ(cache.states.size(), full_cache.states.size()) << workers;
        // The run on one worker comes first and sets the result; the three after it must equal it
        // in full, down to which ten recordings were scored.
        if (first) {
            EXPECT_EQ(*results, *first);
        } else {
            first = *results;
        }
    }
}

}  // namespace
}  // namespace quorvale::library::search
