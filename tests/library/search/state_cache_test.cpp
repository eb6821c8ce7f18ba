/*
 * Checks that cached pipeline states follow the files on disk. A look-up through SharedStateCache
 * leaves the cache it reads unchanged and notes what it used in a list of StateUse;
 * apply_state_uses then carries the used entries into the next cache. The tests rewrite, break,
 * remove or replace state files between look-ups and compare the outcome with a direct storage
 * read or an expected kind.
 */
#include "library/search/state_cache.hpp"

#include <gtest/gtest.h>

#include "storage/pipeline_state.hpp"
#include "support/pipeline_state_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::search {
namespace {

namespace fs = std::filesystem;
using records::RecordingType;
using testing::pipeline_state_json;
using testing::rewrite_state_file;
using testing::TempDir;
using testing::write_file;

// Every kind padded to one width, so that states of different kinds can have the same length.
constexpr std::size_t kind_width = 10;

fs::path state_file(const fs::path& folder) {
    return folder / std::string(storage::pipeline_state_file_name);
}

// One look-up of a walk on its own, applied at once.
std::shared_ptr<const records::PipelineState> look_up(const fs::path& folder, PipelineStateCache& cache) {
    // The old entries move aside and the cache is refilled from the recorded uses alone, so an
    // entry that this look-up did not use is gone afterwards.
    PipelineStateCache previous = std::move(cache);
    std::vector<StateUse> uses;
    auto state = SharedStateCache(previous).state_of(folder, uses);
    // A moved-from container is valid but its contents are unspecified, so it is emptied before
    // new entries go in.
    cache.clear();
    apply_state_uses(uses, previous, cache);
    return state;
}

// Whatever the file holds, the state found is the one it reads as now: a change of length or time is read
// again, and a file that no longer reads as a state leaves no entry behind.
TEST(PipelineStateCache, GivesWhatTheFileReadsAsNow) {
    TempDir dir;
    const fs::path file = state_file(dir.path());
    PipelineStateCache cache;
    struct Row {
        std::string_view change;
        std::optional<std::string> text;  // none: the file is removed
        bool same_length_later = false;
        std::optional<RecordingType> kind;
    };
    // The order of the rows matters, as each one starts from the file and cache the row before it
    // left. "brainstorm" already fills the ten characters of kind_width, so the added newline is
    // what changes the length there; "prompt" with the same newline keeps that length, and only
    // the file's time tells the two apart.
    const Row rows[] = {
        {"missing", std::nullopt, false, std::nullopt},
        {"written", pipeline_state_json("meeting", kind_width), false, RecordingType::meeting},
        {"a new length", pipeline_state_json("brainstorm", kind_width) + "\n", false,
         RecordingType::brainstorm},
        {"the same length, a later time", pipeline_state_json("prompt", kind_width) + "\n", true,
         RecordingType::prompt},
        {"broken", "{\"version\":", false, std::nullopt},
        {"fixed", pipeline_state_json("meeting", kind_width), false, RecordingType::meeting},
        {"removed", std::nullopt, false, std::nullopt},
    };
    for (const Row& row : rows) {
        // A fatal failure inside the helper returns from the helper alone; this wrapper also ends
        // the test, so later rows do not run on a wrong file.
        ASSERT_NO_FATAL_FAILURE(rewrite_state_file(file, row.text, row.same_length_later)) << row.change;
        const auto state = look_up(dir.path(), cache);
        // A fresh read bypasses the cache and serves as the reference for both presence and
        // content.
        const auto read = storage::read_pipeline_state(dir.path());
        ASSERT_EQ(state != nullptr, read.has_value()) << row.change;
        EXPECT_EQ(state ? std::optional(state->kind) : std::nullopt, row.kind) << row.change;
        if (state) {
            EXPECT_EQ(*state, *read) << row.change;
        }
        EXPECT_EQ(cache.size(), state ? 1u : 0u) << row.change;
    }
}

TEST(PipelineStateCache, NothingForLinksFoldersAndFilesTooLarge) {
    TempDir dir;
    const fs::path real = dir / "real";
    fs::create_directory(real);
    write_file(state_file(real), pipeline_state_json("meeting", kind_width));
    const fs::path linked = dir / "linked";
    fs::create_directory(linked);
    // The link's target is a readable state file, so the empty result comes from the link itself
    // and not from bad content.
    fs::create_symlink(state_file(real), state_file(linked));
    const fs::path folder = dir / "folder";
    // Creates a directory that bears the state file's own name.
    fs::create_directories(state_file(folder));
    const fs::path large = dir / "large";
    fs::create_directory(large);
    // Trailing spaces are legal in JSON, so the 1048576 added bytes make the file too large
    // without making its content invalid.
    write_file(state_file(large), pipeline_state_json("meeting", kind_width) + std::string(1024 * 1024, ' '));
    for (const fs::path& recording : {linked, folder, large}) {
        PipelineStateCache cache;
        EXPECT_EQ(look_up(recording, cache), nullptr) << recording;
        EXPECT_FALSE(storage::read_pipeline_state(recording)) << recording;
        EXPECT_TRUE(cache.empty()) << recording;
    }
}

TEST(PipelineStateCache, LookUpsOfAWalkMoveBetweenTheCachesOnlyWhenApplied) {
    TempDir dir;
    for (const char* name : {"kept", "changed", "broken", "gone"}) {
        fs::create_directory(dir / name);
        write_file(state_file(dir / name), pipeline_state_json("meeting", kind_width));
    }
    PipelineStateCache empty;
    std::vector<StateUse> first_uses;
    for (const char* name : {"kept", "changed", "broken", "gone"}) {
        ASSERT_TRUE(SharedStateCache(empty).state_of(dir / name, first_uses));
    }
    PipelineStateCache first;
    apply_state_uses(first_uses, empty, first);
    ASSERT_EQ(first.size(), 4u);
    // Held to compare pointers later: reading the file again would give an equal state in a
    // different object, so a match shows that the cached entry was reused.
    const auto kept = first.at(state_file(dir / "kept")).state;
    // The extra newline makes the file one byte longer, so noticing the change does not depend on
    // how finely the file system records times.
    write_file(state_file(dir / "changed"), pipeline_state_json("prompt", kind_width) + "\n");
    write_file(state_file(dir / "broken"), "{");
    fs::remove(state_file(dir / "gone"));

    const SharedStateCache shared(first);
    std::vector<StateUse> uses;
    EXPECT_EQ(shared.state_of(dir / "kept", uses), kept);
    EXPECT_EQ(shared.state_of(dir / "changed", uses)->kind, RecordingType::prompt);
    EXPECT_EQ(shared.state_of(dir / "broken", uses), nullptr);
    EXPECT_EQ(shared.state_of(dir / "gone", uses), nullptr);
    EXPECT_EQ(first.size(), 4u);  // looked into only

    PipelineStateCache next;
    // Entries for "kept" and "changed" reach the next cache and leave the first one.
    apply_state_uses(uses, first, next);
    EXPECT_EQ(next.size(), 2u);
    EXPECT_EQ(next.at(state_file(dir / "kept")).state, kept);
    EXPECT_EQ(next.at(state_file(dir / "changed")).state->kind, RecordingType::prompt);
    // The stale entry of the file that no longer reads is dropped; the missing file was never looked at.
    EXPECT_EQ(first.size(), 1u);
    // The look-up of the removed file recorded no use, so applying the uses leaves its old entry
    // where it was and does not carry it into the next cache.
    EXPECT_TRUE(first.contains(state_file(dir / "gone")));
}

}  // namespace
}  // namespace quorvale::library::search
