#include "library/search/state_cache.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/pipeline_state.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::search {
namespace {

namespace fs = std::filesystem;
using records::RecordingType;
using testing::TempDir;
using testing::write_file;

// The kind is padded to one width, so that states of different kinds can have the same length.
std::string state_json(std::string_view kind) {
    return fmt::format(
        R"({{"version":1,"kind":"{}"{:{}},"stage":"done","errorCode":null,"errorMessage":null,)"
        R"("output":null,"language":"en","updatedAt":"2025-03-05T09:10:00"}})",
        kind, "", 10 - kind.size());
}

fs::path state_file(const fs::path& folder) {
    return folder / std::string(storage::pipeline_state_file_name);
}

// One look-up of a walk on its own, applied at once.
std::shared_ptr<const records::PipelineState> look_up(const fs::path& folder, PipelineStateCache& cache) {
    PipelineStateCache previous = std::move(cache);
    std::vector<StateUse> uses;
    auto state = SharedStateCache(previous).state_of(folder, uses);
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
    const Row rows[] = {
        {"missing", std::nullopt, false, std::nullopt},
        {"written", state_json("meeting"), false, RecordingType::meeting},
        {"a new length", state_json("brainstorm") + "\n", false, RecordingType::brainstorm},
        {"the same length, a later time", state_json("prompt") + "\n", true, RecordingType::prompt},
        {"broken", "{\"version\":", false, std::nullopt},
        {"fixed", state_json("meeting"), false, RecordingType::meeting},
        {"removed", std::nullopt, false, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto before = fs::exists(file) ? fs::last_write_time(file) : fs::file_time_type();
        const auto length = fs::exists(file) ? fs::file_size(file) : 0;
        if (row.text) {
            write_file(file, *row.text);
        } else {
            fs::remove(file);
        }
        if (row.same_length_later) {
            ASSERT_EQ(fs::file_size(file), length) << row.change;
            fs::last_write_time(file, before + std::chrono::seconds(1));
        }
        const auto state = look_up(dir.path(), cache);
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
    write_file(state_file(real), state_json("meeting"));
    const fs::path linked = dir / "linked";
    fs::create_directory(linked);
    fs::create_symlink(state_file(real), state_file(linked));
    const fs::path folder = dir / "folder";
    fs::create_directories(state_file(folder));
    const fs::path large = dir / "large";
    fs::create_directory(large);
    write_file(state_file(large), state_json("meeting") + std::string(1024 * 1024, ' '));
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
        write_file(state_file(dir / name), state_json("meeting"));
    }
    PipelineStateCache empty;
    std::vector<StateUse> first_uses;
    for (const char* name : {"kept", "changed", "broken", "gone"}) {
        ASSERT_TRUE(SharedStateCache(empty).state_of(dir / name, first_uses));
    }
    PipelineStateCache first;
    apply_state_uses(first_uses, empty, first);
    ASSERT_EQ(first.size(), 4u);
    const auto kept = first.at(state_file(dir / "kept")).state;
    write_file(state_file(dir / "changed"), state_json("prompt") + "\n");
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
    apply_state_uses(uses, first, next);
    EXPECT_EQ(next.size(), 2u);
    EXPECT_EQ(next.at(state_file(dir / "kept")).state, kept);
    EXPECT_EQ(next.at(state_file(dir / "changed")).state->kind, RecordingType::prompt);
    // The stale entry of the file that no longer reads is dropped; the missing file was never looked at.
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(first.contains(state_file(dir / "gone")));
}

}  // namespace
}  // namespace quorvale::library::search
