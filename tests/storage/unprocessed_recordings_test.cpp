/*
 * Checks the pass that searches a library for recordings with complete audio but no trace of what
 * became of it, and gives them a failed pipeline state. One test has folders that must be marked
 * and reads the result back through the state reader, the recording list and the raw files. The
 * other has folders that must stay as they are. Each case gets a temporary library of its own, and
 * the table cases compare whole folders as maps from name to contents, so an added, lost or
 * changed file shows up.
 */
#include "storage/unprocessed_recordings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "storage/pipeline_state.hpp"
#include "storage/recording_list.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// The source goes into the JSON without escaping, so it must not contain quotes or backslashes.
std::string import_info(std::string_view source) {
    return R"({"source":")" + std::string(source) +
           R"(","original":"call.wav","recordedAt":"2025-01-01T09:30","importedAt":"2025-01-01T09:31"})";
}

Files contents(const fs::path& folder) {
    Files files;
    for (const std::string& name : testing::names_in(folder)) {
        // A folder has no bytes to read, so a fixed text stands for it and its name still takes
        // part in the comparison.
        files[name] = fs::is_regular_file(folder / name) ? testing::read_file(folder / name) : "(folder)";
    }
    return files;
}

// `kind` is the one expected in the written state; it is not an input to the call.
struct Stranded {
    const char* what;
    Files files;
    records::RecordingType kind;
};

TEST(UnprocessedRecordings, CompleteAudioThatNeverGotAStateIsGivenTheInterruptedOneOfASensibleKind) {
    // Only the "watch" import takes the kind passed to the call. The others become meetings, also
    // when "import.json" does not parse. A transcript alone does not count as a finished result,
    // so that folder is marked too.
    const std::vector<Stranded> cases = {
        {"a stop by a build that wrote no state first",
         {{"audio.m4a", "audio"}},
         records::RecordingType::meeting},
        {"a watch folder import killed before its queueing",
         {{"audio.m4a", "audio"}, {"import.json", import_info("watch")}},
         records::RecordingType::brainstorm},
        {"a file import killed before its queueing",
         {{"audio.m4a", "audio"}, {"import.json", import_info("file")}},
         records::RecordingType::meeting},
        {"an import whose info does not read",
         {{"audio.m4a", "audio"}, {"import.json", "{"}},
         records::RecordingType::meeting},
        {"a recording with its transcript but no document",
         {{"audio.m4a", "audio"}, {"transcript.md", "# Transcript\n"}},
         records::RecordingType::meeting},
    };
    for (const Stranded& each : cases) {
        SCOPED_TRACE(each.what);
        testing::TempDir root;
        const fs::path folder = root / "Project" / "20250101-0930";
        fs::create_directories(folder);
        for (const auto& [name, bytes] : each.files) {
            testing::write_file(folder / name, bytes);
        }

        // Brainstorm is passed because it differs from the meeting kind most rows expect, which
        // shows whether the argument was used.
        const auto marked = mark_unprocessed_recordings(root.path(), records::RecordingType::brainstorm);
        // Stops the test here when nothing was marked, as marked[0] would then be out of range.
        ASSERT_EQ(marked.size(), 1U);
        EXPECT_EQ(marked[0].folder, folder);
        EXPECT_EQ(marked[0].state, InterruptedState::unprocessed);
        EXPECT_TRUE(interrupted_log_line(marked[0]));
        const auto state = read_pipeline_state(folder);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->kind, each.kind);
        EXPECT_EQ(state->stage, records::PipelineStage::failed);
        EXPECT_EQ(state->errorCode, "pipeline_interrupted");
        // Listed as a run that stopped, with Retry, rather than as a recording under way.
        const auto listed = scan_recordings(root.path(), "Project");
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 1U);
        EXPECT_EQ((*listed)[0].stage, records::PipelineStage::failed);
        EXPECT_EQ((*listed)[0].errorCode, "pipeline_interrupted");
        // The audio and the rest stay as they were.
        Files expected = each.files;
        // The state's own text is taken from disk, so the comparison proves that "pipeline.json"
        // is the only addition and that the other files kept their bytes.
        expected["pipeline.json"] = testing::read_file(folder / "pipeline.json");
        EXPECT_EQ(contents(folder), expected);
        // The state written by the first pass now counts as one, so running the pass again marks
        // nothing.
        EXPECT_TRUE(mark_unprocessed_recordings(root.path(), records::RecordingType::brainstorm).empty());
    }
}

TEST(UnprocessedRecordings, AFolderThatTellsWhatBecameOfItsAudioIsLeftAlone) {
    // One sign is enough to leave a folder alone. A state counts by being there, even when it is
    // just "{", and so does a partial file or its journal beside complete audio.
    const std::vector<std::pair<const char*, Files>> cases = {
        {"a state", {{"audio.m4a", "audio"}, {"pipeline.json", R"({"version":1})"}}},
        {"a damaged state", {{"audio.m4a", "audio"}, {"pipeline.json", "{"}}},
        {"audio being written", {{"audio.m4a.partial", "audio"}, {"audio.m4a.partial.sizes", "journal"}}},
        {"audio being finished beside a complete file",
         {{"audio.m4a", "audio"}, {"audio.m4a.partial", "audio"}}},
        {"the journal of a stop that could not write its state",
         {{"audio.m4a", "audio"}, {"audio.m4a.partial.sizes", "journal"}}},
        {"a summary", {{"audio.m4a", "audio"}, {"summary.md", "# Summary\n"}}},
        {"a prompt", {{"audio.m4a", "audio"}, {"prompt.md", "# Prompt\n"}}},
        {"no audio", {{"transcript.md", "# Transcript\n"}}},
    };
    for (const auto& [what, files] : cases) {
        SCOPED_TRACE(what);
        testing::TempDir root;
        const fs::path folder = root / "Project" / "20250101-0930";
        fs::create_directories(folder);
        for (const auto& [name, bytes] : files) {
            testing::write_file(folder / name, bytes);
        }
        EXPECT_TRUE(mark_unprocessed_recordings(root.path(), records::RecordingType::brainstorm).empty());
        // Also shows that the damaged state is not rewritten.
        EXPECT_EQ(contents(folder), files);
    }
    // An "audio.m4a" that is no file.
    testing::TempDir root;
    // Files can only describe regular files, so this case is set up apart from the table.
    fs::create_directories(root / "Project" / "20250101-0930" / "audio.m4a");
    EXPECT_TRUE(mark_unprocessed_recordings(root.path(), records::RecordingType::meeting).empty());
    EXPECT_FALSE(fs::exists(root / "Project" / "20250101-0930" / "pipeline.json"));
}

}  // namespace
}  // namespace quorvale::storage
