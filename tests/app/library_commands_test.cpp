/*
 * Runs the library commands by name with JSON arguments, as the page would send them, and compares
 * the answer with what is left on disk, in the fake shell's log and in the count of status events.
 * The main fixture seeds one project with two recordings plus two entries that must never pass for
 * recordings. Refusals go through one table that checks for side effects after each row; the later
 * tests follow successful calls, where one step often sets up the next. Successful trashing calls
 * the operation directly, so that the test can supply the function that does the moving.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/library_operations.hpp"
#include "command_fixture.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/project_names.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Seeds "Inbox" with recordings 20251216-0900 and 20251216-0900-2. Tests rely on exactly these
// two: list answers are indexed by position, with 20251216-0900 at index 1.
class LibraryCommandsTest : public testing::CommandFixture {
protected:
    void SetUp() override {
        core_with();
        recording("Inbox", "20251216-0900");
        recording("Inbox", "20251216-0900-2");
        // A real directory inside the project whose name is not a recording's, so being a
        // directory there is not enough to count as one.
        fs::create_directories(root() / "Inbox" / "notes");
        fs::create_directories(dir / "elsewhere");
        // The link's name has the form of a recording's, but it leads out of the library. A
        // command that followed it would leave its traces in `elsewhere`, where the tests look for
        // them.
        fs::create_directory_symlink(dir / "elsewhere", root() / "Inbox" / "20251216-0800");
    }

    fs::path folder(const std::string& name) const { return root() / "Inbox" / name; }

    // Puts a stage on disk without queueing a job, which is how a run cut short looks. The fatal
    // assertion leaves only this helper, so a test goes on after a failed write, though it is
    // marked as failed.
    void write_state(const std::string& name, records::PipelineStage stage,
                     records::RecordingType kind = records::RecordingType::meeting) {
        records::PipelineState state;
        state.version = 1;
        state.kind = kind;
        state.stage = stage;
        state.updatedAt = "2025-12-16T09:00:00";
        ASSERT_TRUE(storage::write_pipeline_state(folder(name), state));
    }

    // Paths the shell was told to let the page load, in log order. The 6 is the length of "asset
    // ", so "asset /a/shot-1.png" gives "/a/shot-1.png". The log keeps growing during a test, so
    // counts are totals and a path allowed twice appears twice.
    std::vector<std::string> assets() const {
        std::vector<std::string> allowed;
        for (const std::string& line : shell->log_lines()) {
            if (line.starts_with("asset ")) {
                allowed.push_back(line.substr(6));
            }
        }
        return allowed;
    }

    // Keeps the order of the answer, so callers can check sorting as well as content.
    static std::vector<std::string> folders_of(const std::string& answer) {
        std::vector<std::string> names;
        for (const auto& entry : json::parse(answer)) {
            names.push_back(entry["folder"]);
        }
        return names;
    }
};

TEST_F(LibraryCommandsTest, RefusalsAnswerTheirErrorTouchNothingAndSendNoEvent) {
    // One refused call. `hold` is what occupies the recording during the call and `prepare`
    // changes the disk just before it; rows that need neither leave them out.
    struct Case {
        std::string name;
        std::string command;
        json arguments;
        std::string code;
        std::string message;
        Hold hold = Hold::nothing;
        std::function<void()> prepare = {};
    };
    // Braces holding pairs that start with a string become a JSON object. The folder "../Inbox"
    // used below leads from the project back to the project itself, a directory that exists, so
    // its refusal cannot come from a missing path.
    const auto at = [](const std::string& folder) { return json{{"project", "Inbox"}, {"folder", folder}}; };
    const auto archive = [](const std::string& folder) {
        return json{{"project", "Inbox"}, {"folder", folder}, {"archived", true}};
    };
    const auto read = [](const std::string& doc) {
        return json{{"project", "Inbox"}, {"folder", "20251216-0900"}, {"doc", doc}};
    };
    const std::string busy = "This recording is still recording or being processed; try again when it's done";
    const std::string gone = "That recording does not exist";
    const std::string no_project = "There is no project named “Nope”";
    // Both "output" rows ask for the same document; the state written by `prepare` makes the
    // second a prompt recording, which changes the message to name prompt.md. The lambdas capture
    // by reference, which is fine because they run only in the loop below.
    const Case cases[] = {
        {"list a bad project name",
         "list_recordings",
         {{"project", "a/b"}},
         "invalid_project_name",
         storage::validate_project_name("a/b").error().message()},
        {"trash a folder that is no recording", "trash_recording", at("notes"), "recording_not_found", gone},
        {"trash a linked recording folder", "trash_recording", at("20251216-0800"), "recording_not_found",
         gone},
        {"trash a missing recording", "trash_recording", at("20251216-0700"), "recording_not_found", gone},
        {"trash outside the project", "trash_recording", at("../Inbox"), "recording_not_found", gone},
        {"trash in no project",
         "trash_recording",
         {{"project", "Nope"}, {"folder", "20251216-0900"}},
         "project_not_found",
         no_project},
        {"trash while recording", "trash_recording", at("20251216-0900"), "recording_busy", busy,
         Hold::recording},
        {"trash while processing", "trash_recording", at("20251216-0900"), "recording_busy", busy,
         Hold::queued},
        {"archive while recording", "set_recording_archived", archive("20251216-0900"), "recording_busy",
         busy, Hold::recording},
        {"archive while processing", "set_recording_archived", archive("20251216-0900"), "recording_busy",
         busy, Hold::queued},
        {"archive a linked folder", "set_recording_archived", archive("20251216-0800"), "recording_not_found",
         gone},
        {"screenshots in no project",
         "list_screenshots",
         {{"project", "Nope"}, {"folder", "20251216-0900"}},
         "project_not_found",
         no_project},
        {"screenshots of no recording", "list_screenshots", at("notes"), "recording_not_found", gone},
        {"show a linked recording folder", "reveal_recording", at("20251216-0800"), "recording_not_found",
         gone},
        {"show outside the project", "reveal_recording", at("../Inbox"), "recording_not_found", gone},
        {"show in no project",
         "reveal_recording",
         {{"project", "Nope"}, {"folder", "20251216-0900"}},
         "project_not_found",
         no_project},
        {"output never written", "read_recording_file", read("output"), "document_not_found",
         "No output has been written for this recording yet"},
        {"prompt not written yet", "read_recording_file", read("output"), "document_not_found",
         "prompt.md has not been written yet", Hold::nothing,
         [&] { write_state("20251216-0900", records::PipelineStage::done, records::RecordingType::prompt); }},
        {"transcript not text", "read_recording_file", read("transcript"), "io_error", "invalid UTF-8",
         Hold::nothing, [&] { testing::write_file(folder("20251216-0900") / "transcript.md", "caf\xe9"); }},
        {"transcript too large", "read_recording_file", read("transcript"), "io_error", "too_large",
         Hold::nothing,
         [&] {
             // 4,194,305 bytes, one more than 4 MiB. The screenshots test reads a transcript of
             // exactly 4,194,304 bytes with success, so the two together pin the limit.
             testing::write_file(folder("20251216-0900") / "transcript.md", std::string((4u << 20) + 1, 'a'));
         }},
        {"reading a linked folder", "read_recording_file",
         json{{"project", "Inbox"}, {"folder", "20251216-0800"}, {"doc", "transcript"}},
         "recording_not_found", gone},
        {"reading with the project in another case", "read_recording_file",
         json{{"project", "inbox"}, {"folder", "20251216-0900"}, {"doc", "transcript"}},
         "recording_not_found", gone},
        {"an unknown document", "read_recording_file", read("pdf"), "plain",
         "invalid args `doc` for command `read_recording_file`: unknown variant `pdf`, expected "
         "`output` or `transcript`"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.prepare) {
            each.prepare();
        }
        // The hold is always on 20251216-0900, whichever folder the row's own arguments name.
        auto [outcome, statuses] =
            call_holding(each.hold, "Inbox", "20251216-0900", each.command, each.arguments.dump());

        EXPECT_EQ(error_of(outcome), std::pair(each.code, each.message)) << outcome.text;
        EXPECT_EQ(statuses, 0u);
        EXPECT_TRUE(fs::is_directory(folder("20251216-0900")));
        EXPECT_FALSE(fs::exists(folder("20251216-0900") / "archive.json"));
        EXPECT_TRUE(fs::is_symlink(folder("20251216-0800")));
        // An archive marker written through the link would land here and not in the project.
        EXPECT_FALSE(fs::exists(dir / "elsewhere" / "archive.json"));
        EXPECT_TRUE(assets().empty());
        EXPECT_EQ(opened(0), "");
        // Put back what a case changed.
        recording("Inbox", "20251216-0900");
        // Without this the prompt state would carry over into the rows that follow. Removing a
        // file that is not there is no error, so the same lines serve every row.
        fs::remove(folder("20251216-0900") / "pipeline.json");
        fs::remove(folder("20251216-0900") / "audio.m4a");
    }
}

// The call says "inbox", but the path opened must contain "Inbox", the name on disk.
TEST_F(LibraryCommandsTest, ShowingARecordingOpensItsFolderUnderTheProjectsOwnName) {
    auto shown = harness.call("reveal_recording", R"({"project":"inbox","folder":"20251216-0900-2"})");
    ASSERT_TRUE(shown.ok) << shown.text;
    EXPECT_EQ(shown.text, "null");
    EXPECT_EQ(opened(1), folder("20251216-0900-2").string() + "\n");
    EXPECT_EQ(status_events(), 0u);
}

// Seeds nothing, so that the test can build the core itself with other settings.
class RelativeRootTest : public testing::CommandFixture {};

TEST_F(RelativeRootTest, ShowingARecordingNeedsAnAbsoluteRoot) {
    // The root is changed before the core starts. No recording is made under it, so the expected
    // error also shows that the root is judged before the folder is looked up.
    core_with([](AppCoreParts& parts) { parts.stored_settings.settings.root = "Documents/Quorvale"; });
    auto shown = harness.call("reveal_recording", R"({"project":"Inbox","folder":"20251216-0900"})");
    EXPECT_EQ(error_of(shown), std::pair(std::string("invalid_root"),
                                         std::string("The root folder must be an absolute path")));
    EXPECT_EQ(opened(0), "");
}

TEST_F(LibraryCommandsTest, TheListShowsInterruptedRunsAsFailedWithoutWritingAndQueuedOnesAsTheyAre) {
    // Listing an unknown project is no error, unlike trashing in one, which answers
    // project_not_found.
    EXPECT_EQ(harness.call("list_recordings", R"({"project":"Nowhere"})").text, "[]");

    // A working stage with no job behind it: this is what the list must take for an interrupted
    // run.
    write_state("20251216-0900", records::PipelineStage::transforming);
    const std::string on_disk = testing::read_file(folder("20251216-0900") / "pipeline.json");
    auto listed = harness.call("list_recordings", R"({"project":"Inbox"})");
    ASSERT_TRUE(listed.ok) << listed.text;
    // The numbered one of the same minute comes first; folders that are no recordings are left out.
    EXPECT_EQ(folders_of(listed.text), (std::vector<std::string>{"20251216-0900-2", "20251216-0900"}));
    const auto entry = json::parse(listed.text)[1];
    EXPECT_EQ(entry["stage"], "failed");
    EXPECT_EQ(entry["errorCode"], "pipeline_interrupted");
    EXPECT_EQ(entry["errorMessage"], "Processing was interrupted; Retry to finish");
    // The failure exists only in the answer; the file must stay the same byte for byte.
    EXPECT_EQ(testing::read_file(folder("20251216-0900") / "pipeline.json"), on_disk);

    // Now a job stands behind the same recording, so its stage is shown as it is and carries no
    // error.
    queue("Inbox", "20251216-0900");
    auto running = json::parse(harness.call("list_recordings", R"({"project":"Inbox"})").text)[1];
    EXPECT_EQ(running["stage"], "transcribing");
    EXPECT_EQ(running["errorCode"], nullptr);
}

TEST_F(LibraryCommandsTest, TrashAndArchiveFindTheProjectInAnyCaseAndAnswerItsRecordings) {
    auto archived = harness.call("set_recording_archived",
                                 R"({"project":"inbox","folder":"20251216-0900","archived":true})");
    ASSERT_TRUE(archived.ok) << archived.text;
    EXPECT_EQ(json::parse(archived.text)[1]["archived"], true);
    EXPECT_EQ(json::parse(archived.text)[1]["path"], folder("20251216-0900").string());
    // Archiving a second time must succeed and leave the marker's bytes as the first call wrote
    // them.
    const std::string marker = testing::read_file(folder("20251216-0900") / "archive.json");
    ASSERT_TRUE(
        harness
            .call("set_recording_archived", R"({"project":"Inbox","folder":"20251216-0900","archived":true})")
            .ok);
    EXPECT_EQ(testing::read_file(folder("20251216-0900") / "archive.json"), marker);

    // Bringing it back is allowed while it is processed.
    queue("Inbox", "20251216-0900");
    // The refusal table has the opposite case: with a queued job, `archived: true` answers
    // recording_busy.
    auto back = harness.call("set_recording_archived",
                             R"({"project":"Inbox","folder":"20251216-0900","archived":false})");
    ASSERT_TRUE(back.ok) << back.text;
    EXPECT_EQ(json::parse(back.text)[1]["archived"], false);
    // The refused trash at the end uses this same recording; with its job still queued it would
    // answer busy and never reach the trash function.
    jobs->drop_all();

    // Trash answers the recordings left, by the project's own name.
    std::vector<fs::path> moved;
    // Stands in for the desktop's trash. It really removes the folder, and notes each path so that
    // the test can tell it was called once, with "Inbox" in the path although "INBOX" was asked
    // for.
    auto left = trash_recording(*core, "INBOX", "20251216-0900-2", [&](const fs::path& path) -> base::Status {
        moved.push_back(path);
        fs::remove_all(path);
        return {};
    });
    ASSERT_TRUE(left) << left.error().text_form();
    EXPECT_EQ(moved, std::vector<fs::path>{folder("20251216-0900-2")});
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().folder, "20251216-0900");

    // A trash that refuses leaves the folder and answers its error.
    auto refused = trash_recording(*core, "Inbox", "20251216-0900", [](const fs::path&) -> base::Status {
        return base::fail(base::io_error("Could not move it to the Trash: no trash here"));
    });
    ASSERT_FALSE(refused);
    // The trash function's message must come through unchanged.
    EXPECT_EQ(refused.error().message(), "Could not move it to the Trash: no trash here");
    EXPECT_TRUE(fs::is_directory(folder("20251216-0900")));
}

TEST_F(LibraryCommandsTest, ListedScreenshotsAreThoseOnDiskAndThePageMayLoadThem) {
    const fs::path recording = folder("20251216-0900");
    // Of the five entries listed below only shot-1.png may be answered. shot-3.png is not on disk,
    // Shot-2.png is there but has a capital letter, ../shot-5.png leaves the recording, and
    // shot-4.png is a directory.
    testing::write_file(recording / "shot-1.png", "png");
    testing::write_file(recording / "Shot-2.png", "png");
    fs::create_directories(recording / "shot-4.png");
    testing::write_file(recording / "screenshots.json",
                        R"([{"file":"shot-1.png","offsetMs":1000},{"file":"shot-3.png","offsetMs":2000},)"
                        R"({"file":"Shot-2.png","offsetMs":3000},{"file":"../shot-5.png","offsetMs":4000},)"
                        R"({"file":"shot-4.png","offsetMs":5000}])");
    // This is where ../shot-5.png leads from the recording, so that entry is left out although its
    // file exists.
    testing::write_file(folder("shot-5.png"), "png");

    auto listed = harness.call("list_screenshots", R"({"project":"inbox","folder":"20251216-0900"})");
    ASSERT_TRUE(listed.ok) << listed.text;
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(json::parse(listed.text), json::parse(R"([{"file":"shot-1.png","offsetMs":1000,"path":")" +
                                                    (recording / "shot-1.png").string() + R"("}])"));
    EXPECT_EQ(assets(), std::vector<std::string>{(recording / "shot-1.png").string()});

    // Reading the document allows them first; a damaged list never fails the read.
    testing::write_file(recording / "transcript.md", std::string(4u << 20, 'a'));
    auto doc = harness.call("read_recording_file",
                            R"({"project":"Inbox","folder":"20251216-0900","doc":"transcript"})");
    // The answer may hold 4 MiB of text, so a failure prints only its beginning.
    ASSERT_TRUE(doc.ok) << doc.text.substr(0, 200);
    const auto read = json::parse(doc.text);
    EXPECT_EQ(read["file"], "transcript.md");
    EXPECT_EQ(read["path"], (recording / "transcript.md").string());
    EXPECT_EQ(read["content"].get<std::string>().size(), 4u << 20);
    // One from list_screenshots and one more from this read, both for shot-1.png.
    EXPECT_EQ(assets().size(), 2u);

    // Cut off in the middle, so it does not parse. The read must still answer the document, and
    // the total stays at 2 because no screenshot is allowed from a list that cannot be read.
    testing::write_file(recording / "screenshots.json", "[{");
    testing::write_file(recording / "transcript.md", "# Transcript\n");
    auto damaged = harness.call("read_recording_file",
                                R"({"project":"Inbox","folder":"20251216-0900","doc":"transcript"})");
    ASSERT_TRUE(damaged.ok) << damaged.text;
    EXPECT_EQ(json::parse(damaged.text)["content"], "# Transcript\n");
    EXPECT_EQ(assets().size(), 2u);
}

}  // namespace
}  // namespace quorvale::app
