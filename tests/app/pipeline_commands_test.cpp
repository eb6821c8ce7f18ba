/*
 * Sends the commands that retry, rewrite or retranscribe a recording and compares each answer's
 * code with the pipeline state on disk and the number of held jobs. A test builds its folders with
 * finished(), sends JSON made by arguments(), and reads the result through call(), which reduces a
 * success and a refusal to one comparable string. As no job runs here, the state a command wrote
 * while queueing can be read just as it left it. The last two tests cover calls that compete: two
 * retries at once, and commands on the recording still running.
 */
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "app/recording_fixture.hpp"
#include "storage/pipeline_state.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using records::PipelineStage;
using records::RecordingType;

// The commands that queue a finished recording again, through the door, over a core that records from
// fake sources; the queued jobs are held, so a queued folder stays queued.
class PipelineCommandsTest : public testing::RecordingFixture {
protected:
    void SetUp() override { core = make_recording_core(); }

    // A finished meeting in "Inbox" whose last run, in German, is done; with "audio.m4a" when asked.
    fs::path finished(const std::string& folder, bool audio = true) {
        const fs::path path = inbox() / folder;
        fs::create_directories(path);
        testing::write_file(path / "transcript.md", "# Transcript\n\nHallo.\n");
        if (audio) {
            testing::write_file(path / "audio.m4a", "not read by the queueing");
        }
        // The language is one that no test here asks for, so a kept language can be told from a
        // requested one; the output is set so that its clearing can be seen.
        records::PipelineState done{.version = 1,
                                    .kind = RecordingType::meeting,
                                    .stage = PipelineStage::done,
                                    .errorCode = std::nullopt,
                                    .errorMessage = std::nullopt,
                                    .output = "summary.md",
                                    .language = "de",
                                    .updatedAt = "2025-03-01T08:30:00",
                                    .errorProvider = std::nullopt};
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
        // compile in a function that returns a path.
        EXPECT_TRUE(storage::write_pipeline_state(path, done));
        return path;
    }

    static std::string arguments(const std::string& project, const std::string& folder,
                                 const std::string& extra = "") {
        // `extra` goes in right after the opening brace, so it must be empty or whole members that
        // each end in a comma. With `"language":"en",` the text becomes
        // `{"language":"en","folder":"x","project":"Nowhere"}`; without that last comma it would
        // not be JSON.
        return nlohmann::json::object({{"project", project}, {"folder", folder}}).dump().insert(1, extra);
    }

    // "null" for a success, else the answer's code.
    std::string call(const std::string& command, const std::string& args) {
        auto outcome = harness.call(command, args);
        EXPECT_TRUE(outcome.handled);
        if (outcome.ok) {
            return outcome.text;
        }
        // Replaced by a refusal only: after a success it still holds the message of an earlier
        // one, so read it right after a call that was refused.
        last_message = nlohmann::json::parse(outcome.text).value("message", "");
        // An answer without a code comes back whole, so the failed comparison shows what was
        // really said.
        return nlohmann::json::parse(outcome.text).value("code", outcome.text);
    }

    std::shared_ptr<AppCore> core;
    AppCommands commands{2};
    // Built from `commands`, so it must stay declared below it: members are initialised in this
    // order and destroyed in reverse, which ends the harness while the door's owner still exists.
    testing::DoorHarness harness{commands.door(), shell};
    std::string last_message;
};

TEST_F(PipelineCommandsTest, RefusalsChangeNothing) {
    const fs::path done = finished("20250301-0800");
    // With a transcript and a state but no audio, this folder could be retried, as the next test
    // does; only transcribing it again is refused.
    const fs::path transcript_only = finished("20250301-0815", false);
    fs::create_directories(inbox() / "20250301-0830");
    testing::write_file(inbox() / "20250301-0830" / "transcript.md", "# Transcript\n");  // no pipeline.json
    fs::create_directories(inbox() / "20250301-0845");                                   // no files at all
    // What a recording that ended before any of its audio was saved leaves: its failure, and no audio.
    const fs::path unsaved = finished("20250301-0850", false);
    // The state that finished() wrote is all that remains, and it is enough to count as a
    // recording: this folder answers audio_invalid, where the empty 20250301-0845 answers
    // recording_not_found.
    fs::remove(unsaved / "transcript.md");
    // Through this link the path "Linked/20250301-0800" reaches a real finished recording, so the
    // not-found answer shows that a linked project is not accepted.
    fs::create_directory_symlink(inbox(), root() / "Linked");
    struct Case {
        std::string command;
        std::string args;
        std::string code;
        std::string message = "";
    };
    // A case without a message compares the code alone. "inbox" finds nothing although "Inbox"
    // holds that folder, so these commands take the project's name in its exact case.
    const Case cases[] = {
        {"retry_pipeline", arguments(".hidden", "20250301-0800"), "invalid_project_name"},
        {"retry_pipeline", arguments("Inbox", "notes"), "recording_not_found",
         "That recording does not exist"},
        {"retry_pipeline", arguments("Inbox", "20250301-0800-2"), "recording_not_found"},
        {"retry_pipeline", arguments("inbox", "20250301-0800"), "recording_not_found"},
        {"retry_pipeline", arguments("Linked", "20250301-0800"), "recording_not_found"},
        {"retry_pipeline", arguments("Inbox", "20250301-0845"), "recording_not_found"},
        // A recording that ended with nothing to process: its folder is there.
        {"retry_pipeline", arguments("Inbox", "20250301-0850"), "audio_invalid",
         "The recording could not be read: there is no audio to process"},
        {"retry_pipeline", arguments("Inbox", "20250301-0830"), "pipeline_state_missing",
         "This recording has no pipeline state to retry"},
        {"rewrite_recording", arguments("Inbox", "20250301-0830", R"("kind":"prompt",)"),
         "pipeline_state_missing"},
        {"retranscribe_recording", arguments("Inbox", "20250301-0815", R"("language":"en",)"),
         "audio_invalid", "The recording could not be read: audio.m4a is missing"},
        // The language is tested before anything else: the project does not even exist.
        {"retranscribe_recording", arguments("Nowhere", "x", R"("language":"EN",)"), "invalid_language",
         "Choose a language from the list"},
        {"retranscribe_recording", arguments("Nowhere", "x", R"("language":"Auto",)"), "invalid_language"},
        {"retranscribe_recording", arguments("Nowhere", "x", R"("language":"xx",)"), "invalid_language"},
        {"retranscribe_recording", arguments("Nowhere", "x", R"("language":"",)"), "invalid_language"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.command + " " + each.args);
        EXPECT_EQ(call(each.command, each.args), each.code);
        if (!each.message.empty()) {
            EXPECT_EQ(last_message, each.message);
        }
    }
    // No refusal may leave a job behind or touch a state: both finished folders still say done,
    // and a folder that had no pipeline.json must not gain one.
    EXPECT_EQ(held_jobs->held(), 0u);
    EXPECT_EQ(storage::read_pipeline_state(done)->stage, PipelineStage::done);
    EXPECT_EQ(storage::read_pipeline_state(transcript_only)->stage, PipelineStage::done);
    EXPECT_FALSE(fs::exists(inbox() / "20250301-0830" / "pipeline.json"));
}

TEST_F(PipelineCommandsTest, EachCommandQueuesItsJobWithAFreshState) {
    struct Case {
        std::string command;
        std::string extra;
        bool audio;
        RecordingType kind;
        std::optional<std::string> job_language;
    };
    // The first three cases have no audio, since a retry and a rewrite can start from the
    // transcript; transcribing again needs audio.m4a.
    const Case cases[] = {
        {"retry_pipeline", "", false, RecordingType::meeting, std::nullopt},
        {"rewrite_recording", R"("kind":"prompt",)", false, RecordingType::prompt, std::nullopt},
        {"rewrite_recording", R"("kind":"meeting",)", false, RecordingType::meeting, std::nullopt},
        {"retranscribe_recording", R"("language":"auto",)", true, RecordingType::meeting, "auto"},
        {"retranscribe_recording", R"("language":"en",)", true, RecordingType::meeting, "en"},
    };
    int minute = 0;
    for (const Case& each : cases) {
        // The minutes run from 10 to 14, "20250301-0710" first, so that each case has its own
        // folder; a shared one would still be queued and answer pipeline_busy.
        const std::string folder = "20250301-07" + std::to_string(10 + minute++);
        SCOPED_TRACE(each.command + " " + folder);
        const fs::path path = finished(folder, each.audio);
        ASSERT_EQ(call(each.command, arguments("Inbox", folder, each.extra)), "null");

        // Written before the job has run: the new kind, from the start, the earlier language kept.
        const auto state = storage::read_pipeline_state(path);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->kind, each.kind);
        EXPECT_EQ(state->stage, PipelineStage::transcribing);
        // The finished run's "summary.md" is no longer named once a new run is queued.
        EXPECT_EQ(state->output, std::nullopt);
        EXPECT_EQ(state->language, "de");
        EXPECT_TRUE(core->is_queued(path));
        // Queued already: the same call again is refused.
        EXPECT_EQ(call(each.command, arguments("Inbox", folder, each.extra)), "pipeline_busy");
    }
    // Five cases leave five jobs: the second call of each was refused without adding one.
    EXPECT_EQ(held_jobs->held(), std::size(cases));
}

TEST_F(PipelineCommandsTest, TwoRetriesAtOnceQueueTheRecordingOnce) {
    // Each round uses a new folder and gives the two calls another chance to interleave
    // differently.
    for (int round = 0; round < 5; ++round) {
        const std::string folder = "20250301-060" + std::to_string(round);
        finished(folder);
        // Both calls are started before either answer is awaited, so testing whether the folder is
        // queued and marking it must act as one step; otherwise both could succeed.
        auto first = harness.start("retry_pipeline", arguments("Inbox", folder));
        auto second = harness.start("retry_pipeline", arguments("Inbox", folder));
        std::vector<std::string> answers{first.get().text, second.get().text};
        // Either call may win. Sorting puts the success first, because the "n" of "null" comes
        // before the "{" that opens a refusal.
        std::ranges::sort(answers);
        ASSERT_EQ(answers[0], "null");
        EXPECT_EQ(nlohmann::json::parse(answers[1]).value("code", ""), "pipeline_busy");
    }
    EXPECT_EQ(held_jobs->held(), 5u);
}

TEST_F(PipelineCommandsTest, TheRunningRecordingIsNotQueuedAgain) {
    ASSERT_TRUE(core->start_recording());
    const std::string folder = *core->recording_status().dir;
    // With a transcript in place the folder has something to process, so the refusal below is
    // about the running recording and not about absent files.
    testing::write_file(inbox() / folder / "transcript.md", "# Transcript\n");
    for (const auto& [command, extra] : std::vector<std::pair<std::string, std::string>>{
             {"retry_pipeline", ""}, {"rewrite_recording", R"("kind":"prompt",)"}}) {
        EXPECT_EQ(call(command, arguments("Inbox", folder, extra)), "already_recording") << command;
    }
    speak();
    ASSERT_TRUE(core->stop_recording());
    // Stopped, it is queued: now the queue refuses it.
    EXPECT_EQ(call("retry_pipeline", arguments("Inbox", folder)), "pipeline_busy");
}

}  // namespace
}  // namespace quorvale::app
