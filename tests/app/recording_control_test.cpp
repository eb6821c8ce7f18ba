/*
 * Runs the core's recording control over fake sources and checks starts, stops, discards and lost
 * devices by their answers, events, folders and queued jobs. A start claims a flag, opens the
 * sources and fills the recording slot; whoever takes the slot afterwards, a stop, a discard or a
 * failure report, is the one that ends the recording. Failures arrive from other threads, so those
 * tests wait for the expected event before they look at the result. A table drives the event order
 * of the single transitions, and the later tests cover names, exclusion, clean-up and races.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/recording_fixture.hpp"
#include "app/recording_watch.hpp"
#include "storage/m4a_duration.hpp"
#include "storage/pipeline_state.hpp"
#include "support/fixtures.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using records::RecordingType;

// Whether the folder holds a finished recording that can be read back: "audio.m4a" with a length, and no
// partial file beside it.
bool complete_on_disk(const fs::path& folder) {
    const auto times = storage::m4a_duration(folder / "audio.m4a");
    return times && times->duration_ms > 0 && !fs::exists(folder / "audio.m4a.partial");
}

// Success becomes the empty string, so one comparison covers both outcomes and a mismatch prints
// the code.
std::string code_of(const base::Status& status) {
    return status ? "" : std::string(status.error().code());
}

template <typename T>
std::string code_of(const base::Result<T>& result) {
    return result ? "" : std::string(result.error().code());
}

using Fixture = testing::RecordingFixture;

// A failed assertion in here returns from this helper alone, not from the test that called it;
// nothing is spoken then.
void start_and_speak(Fixture& test, AppCore& core) {
    ASSERT_TRUE(core.start_recording());
    test.speak();
}

// Call this while a recording runs: the slot is dereferenced without a check.
fs::path running_folder(AppCore& core) {
    return core.with_recording_slot([](const audio::RecordingSlot& slot) { return slot->folder; });
}

// ---- the events of each transition, in order ----

struct TransitionCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    std::string name;
    // Without it a start sends an extra "system_audio_unavailable" error. Cases about something
    // else that start successfully switch it on to keep that error out of their list.
    bool system_audio = false;
    // Alters the parts before the core is built from them, for what cannot be changed afterwards,
    // such as the settings path.
    std::function<void(Fixture&, AppCoreParts&)> change = [](Fixture&, AppCoreParts&) {};
    // Brings the finished core into the state the case begins from. The events it causes are
    // cleared and do not belong in the expected list.
    std::function<void(Fixture&, AppCore&)> before = [](Fixture&, AppCore&) {};
    // Answers the transition's error code, empty for a success.
    std::function<std::string(Fixture&, AppCore&)> act;
    std::string answer;
    // The complete list in the order sent, with an error written as "app-error:" and its code.
    std::vector<std::string> events;
    // The message of the first "app-error", when the case has one.
    std::string error_message;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const TransitionCase& row, std::ostream* out) {
    *out << row.name;
}

class TransitionEventsTest : public Fixture, public ::testing::WithParamInterface<TransitionCase> {};

// This and the next two functions have the signature of act, so that the table can name them
// directly.
std::string start(Fixture&, AppCore& core) {
    return code_of(core.start_recording());
}
std::string stop(Fixture&, AppCore& core) {
    return code_of(core.stop_recording());
}
std::string discard(Fixture&, AppCore& core) {
    return code_of(core.discard_recording());
}

// Microphone consent as the test sets it: its status, and the user's answer when asked.
class ScriptedMicAccess final : public MicAccess {
public:
    ScriptedMicAccess(MicAccessStatus status, bool granted) : status_(status), granted_(granted) {}
    MicAccessStatus access_status() override { return status_; }
    bool request_access() override { return granted_; }

private:
    MicAccessStatus status_;
    bool granted_;
};

// Captures by value, because the returned function is kept in the table long after this call has
// ended. The refused case passes granted as true on purpose: if the core asked in spite of the
// refusal, it would be let in, and the expected "mic_permission_denied" would not come.
auto mic_consent(MicAccessStatus status, bool granted) {
    return [status, granted](Fixture&, AppCoreParts& parts) {
        parts.mic_access = std::make_shared<ScriptedMicAccess>(status, granted);
    };
}

// Each case names only what differs from the defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const TransitionCase transition_cases[] = {
    {.name = "StartWithoutSystemAudio",
     .act = start,
     .events = {"app-error:system_audio_unavailable", "recording-status"},
     .error_message = "Recording continues with your microphone only: system audio is unavailable (no output "
                      "device)."},
    {.name = "StartWithSystemAudio", .system_audio = true, .act = start, .events = {"recording-status"}},
    {.name = "StartWithoutMicrophone",
     .before = [](Fixture& test,
                  AppCore&) { test.mic_error = AppError(AppError::Kind::MicUnavailable, "no input device"); },
     .act = start,
     .answer = "mic_unavailable",
     .events = {"recording-status"}},
    {.name = "StartWithTheMicrophoneRefused",
     .change = mic_consent(MicAccessStatus::refused, true),
     .act = start,
     .answer = "mic_permission_denied",
     .events = {"recording-status"}},
    {.name = "StartWhereTheUserRefusesWhenAsked",
     .change = mic_consent(MicAccessStatus::undecided, false),
     .act = start,
     .answer = "mic_permission_denied",
     .events = {"recording-status"}},
    {.name = "StartWhereTheUserAllowsWhenAsked",
     .system_audio = true,
     .change = mic_consent(MicAccessStatus::undecided, true),
     .act = start,
     .events = {"recording-status"}},
    {.name = "StartWhileRecording",
     .before = [](Fixture&, AppCore& core) { ASSERT_TRUE(core.start_recording()); },
     .act = start,
     .answer = "already_recording",
     .events = {"recording-status"}},
    {.name = "QuickStartWhoseLastUsedCannotBeSaved",
     .system_audio = true,
     .change =
         [](Fixture& test, AppCoreParts& parts) {
             // A plain file stands where the settings need a folder, so saving the last used
             // project fails. The start still succeeds: its answer is empty and the failure is
             // just reported, ahead of the status event.
             testing::write_file(test.dir / "blocked", "a file where a folder should be");
             parts.stored_settings.path = test.dir / "blocked" / "settings.json";
         },
     .act = [](Fixture&,
               AppCore& core) { return code_of(core.start_recording_in("Sprint", RecordingType::prompt)); },
     .events = {"app-error:io_error", "recording-status"}},
    {.name = "Stop", .before = start_and_speak, .act = stop, .events = {"recording-status"}},
    {.name = "StopWithNothingRecording",
     .act = stop,
     .answer = "not_recording",
     .events = {"recording-status"}},
    {.name = "StopWhosePipelineStateCannotBeWritten",
     .before =
         [](Fixture& test, AppCore& core) {
             start_and_speak(test, core);
             // A folder with the state file's name blocks the writing of that file. It can be made
             // no earlier, since the recording's folder exists only after the start. The stop
             // succeeds all the same, and the error follows the status event.
             fs::create_directory(running_folder(core) / "pipeline.json");
         },
     .act = stop,
     .events = {"recording-status", "app-error:io_error"}},
    {.name = "Discard", .before = start_and_speak, .act = discard, .events = {"recording-status"}},
    {.name = "DiscardWithNothingRecording", .act = discard, .answer = "not_recording", .events = {}},
    {.name = "MicrophoneFails",
     .before = start_and_speak,
     .act =
         [](Fixture& test, AppCore&) {
             // No command is called here, so there is no code to answer; the outcome shows in the
             // events. The recording is over, and its status event goes out before the error.
             test.mics.latest()->end();
             return std::string();
         },
     .events = {"recording-status", "app-error:mic_unavailable"},
     .error_message = "Microphone stopped unexpectedly; the captured part was saved"},
    {.name = "SystemAudioLost",
     .system_audio = true,
     .before = start_and_speak,
     .act =
         [](Fixture& test, AppCore&) {
             // Unlike a lost microphone, this does not end the recording, which goes on with the
             // microphone. The error comes first and the new status after it.
             test.system.latest()->end();
             return std::string();
         },
     .events = {"app-error:system_audio_unavailable", "recording-status"},
     .error_message =
         "System audio stopped (system audio stopped); the rest of this recording has your microphone "
         "only."},
};
#pragma GCC diagnostic pop

TEST_P(TransitionEventsTest, SendsItsEventsInOrder) {
    const TransitionCase& row = GetParam();
    with_system_audio = row.system_audio;
    auto core = make_recording_core([&](AppCoreParts& parts) { row.change(*this, parts); });
    row.before(*this, *core);
    // Drops what the preparation sent. In StartWhileRecording, for example, the first start sends
    // its own events, and the one expected status belongs to the refused second start.
    clear_events();

    EXPECT_EQ(row.act(*this, *core), row.answer);
    // A watcher's events may arrive after act has returned, so wait until there are enough of them
    // and then compare the whole list. An empty list is satisfied at once.
    EXPECT_TRUE(eventually([&] { return events().size() >= row.events.size(); }))
        << ::testing::PrintToString(events());
    EXPECT_EQ(events(), row.events);
    if (!row.error_message.empty()) {
        const auto errors = shell->events_named("app-error");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(error_message(errors.back().payload), row.error_message);
    }
    (void)core->stop_recording();
}

INSTANTIATE_TEST_SUITE_P(Transitions, TransitionEventsTest, ::testing::ValuesIn(transition_cases),
                         [](const auto& info) { return info.param.name; });

class RecordingControlTest : public Fixture {
protected:
    void SetUp() override { core = make_recording_core(); }
    std::shared_ptr<AppCore> core;
};

TEST_F(RecordingControlTest, ARecordingRunsInTheLastProjectAndEndsCompleteAndQueued) {
    // Moves the clock from 09:00 to 09:07, which shows that the folder is named after the time of
    // the start.
    clock->set(clock->now() + std::chrono::minutes(7));
    auto started = core->start_recording();
    ASSERT_TRUE(started) << started.error().text_form();
    EXPECT_TRUE(started->recording);
    EXPECT_EQ(started->project, "Inbox");
    EXPECT_EQ(started->kind, RecordingType::meeting);
    EXPECT_EQ(started->dir, "20250301-0907");
    EXPECT_EQ(started->capture, records::Capture::mic_only);
    EXPECT_TRUE(core->is_busy());
    speak();
    EXPECT_TRUE(eventually([&] { return !shell->events_named("recording-level").empty(); }));

    auto stopped = core->stop_recording();
    ASSERT_TRUE(stopped) << stopped.error().text_form();
    const fs::path folder = inbox() / "20250301-0907";
    EXPECT_EQ(*stopped, folder / "audio.m4a");
    EXPECT_TRUE(complete_on_disk(folder));
    EXPECT_FALSE(core->recording_status().recording);
    // The job is held and does not run, so the pipeline state stays at transcribing for the checks
    // below.
    EXPECT_EQ(held_jobs->held(), 1u);
    EXPECT_TRUE(core->is_queued(folder));
    const auto state = storage::read_pipeline_state(folder);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stage, records::PipelineStage::transcribing);
    EXPECT_EQ(state->kind, RecordingType::meeting);
    // The level meter ended with the recording.
    const auto levels = shell->events_named("recording-level").size();
    // Long enough for a meter that was still running to send another level, which would change the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(shell->events_named("recording-level").size(), levels);
}

TEST_F(RecordingControlTest, ASecondRecordingInTheSameMinuteGetsTheNextNumber) {
    // The clock stands still, so all three want the same name. The first gets it bare and the
    // numbering goes on with 2; there is no "-1".
    for (const char* expected : {"20250301-0900", "20250301-0900-2", "20250301-0900-3"}) {
        auto started = core->start_recording();
        ASSERT_TRUE(started);
        EXPECT_EQ(started->dir, expected);
        speak();
        ASSERT_TRUE(core->stop_recording());
        EXPECT_TRUE(complete_on_disk(inbox() / expected));
    }
}

TEST_F(RecordingControlTest, OnlyOneOfTwoStartsAtTheSameMomentRuns) {
    // Makes the first start block while it opens the microphone. Waiting for that open ensures
    // that the second start falls inside the first one and does not come before it.
    mics.hold();
    auto first = std::async(std::launch::async, [&] { return core->start_recording(); });
    mics.wait_for_open();
    // The first start holds the flag while it opens the microphone: the second gives up at once.
    auto second = core->start_recording();
    EXPECT_EQ(code_of(second), "already_recording");
    mics.release();
    EXPECT_TRUE(first.get());
    // One open in total: the refused start did not get as far as the microphone.
    EXPECT_EQ(mics.opened(), 1u);
    // Refused for another reason than before: the first start has finished, and now its recording
    // is running.
    EXPECT_EQ(code_of(core->start_recording()), "already_recording");
    ASSERT_TRUE(core->stop_recording());
}

TEST_F(RecordingControlTest, TheStartFlagKeepsStartsRootChangesAndUpdateInstallsApart) {
    {
        // A root change holds the flag, and reads and writes the settings under their own lock meanwhile.
        auto root_change = core->try_claim_start();
        ASSERT_TRUE(root_change);
        EXPECT_FALSE(core->try_claim_start());
        EXPECT_FALSE(core->try_begin_exclusive());
        EXPECT_EQ(code_of(core->start_recording()), "already_recording");
        EXPECT_FALSE(fs::exists(inbox()));
    }
    {
        // Exclusive use shuts out a quick start as well, with the same answer as a running
        // recording.
        auto install = core->try_begin_exclusive();
        ASSERT_TRUE(install);
        EXPECT_EQ(code_of(core->start_recording_in("Sprint", RecordingType::prompt)), "already_recording");
    }
    ASSERT_TRUE(core->start_recording());
    EXPECT_FALSE(core->try_begin_exclusive());
    ASSERT_TRUE(core->stop_recording());
    // The stopped recording waits in the queue: still busy.
    EXPECT_FALSE(core->try_begin_exclusive());
    // With the queue empty and nothing recording, exclusive use is granted again.
    held_jobs->drop_all();
    EXPECT_TRUE(core->try_begin_exclusive());
}

}  // namespace
}  // namespace quorvale::app

namespace quorvale::app {
namespace {

TEST_F(RecordingControlTest, ADiscardTakesAwayOnlyWhatTheStartOfANewProjectSeeded) {
    struct Case {
        std::string name;
        // Run while the recording runs.
        std::function<void(const fs::path& project)> meanwhile;
        std::vector<std::string> left;  // paths under the project folder afterwards; none: the folder is gone
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, {}},
        {"a template edited",
         [](const fs::path& project) {
             testing::write_file(project / ".templates" / "prompt.md", "Mine.\n");
         },
         {".templates", ".templates/prompt.md"}},
        {"a note of the user's",
         [](const fs::path& project) { testing::write_file(project / "notes.txt", "keep\n"); },
         {"notes.txt"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The position in the array gives "Fresh 0" to "Fresh 2". Each case needs a project that
        // does not exist yet, since templates are seeded when the start creates the project.
        const std::string name = "Fresh " + std::to_string(&each - cases);
        const fs::path project = root() / name;
        ASSERT_TRUE(core->start_recording_in(name, RecordingType::prompt));
        for (const char* file : {"meeting.md", "brainstorm.md", "prompt.md"}) {
            EXPECT_TRUE(fs::is_regular_file(project / ".templates" / file)) << file;
        }
        speak();
        // Runs after the start, because the seeded template has to be there before it can be
        // edited, and before the discard that has to notice the change.
        each.meanwhile(project);
        ASSERT_TRUE(core->discard_recording());

        // Stays empty when the project folder is gone. With prompt.md edited, the list is
        // ".templates" and ".templates/prompt.md": the two untouched templates are removed and the
        // changed one keeps its folder. With just a note added, all the templates go and the note
        // keeps the project folder.
        std::vector<std::string> left;
        if (fs::exists(project)) {
            for (const auto& entry : fs::recursive_directory_iterator(project)) {
                left.push_back(entry.path().lexically_relative(project).generic_string());
            }
            // Directory iteration has no fixed order, and the expected lists are written sorted.
            std::ranges::sort(left);
        }
        EXPECT_EQ(left, each.left);
        EXPECT_FALSE(core->recording_status().recording);
        EXPECT_EQ(held_jobs->held(), 0u);
    }
    // The start made the project the last used; its own folder was never the library's to lose.
    EXPECT_EQ(core->settings().lastProject, "Fresh 2");
    EXPECT_EQ(core->settings().lastType, RecordingType::prompt);
}

TEST_F(RecordingControlTest, ADiscardInAnExistingProjectLeavesTheProject) {
    // An existing but empty templates folder: the start must not fill it, and the discard must
    // then leave it and the project in place.
    fs::create_directories(inbox() / ".templates");
    testing::write_file(inbox() / "archive.json", R"({"archivedAt": "2025-02-01T10:00:00"})");
    ASSERT_TRUE(core->start_recording());
    // Recording into an archived project brings it back.
    EXPECT_FALSE(fs::exists(inbox() / "archive.json"));
    EXPECT_FALSE(fs::exists(inbox() / ".templates" / "meeting.md"));
    const fs::path folder = running_folder(*core);
    speak();
    ASSERT_TRUE(core->discard_recording());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_directory(inbox() / ".templates"));
}

TEST_F(RecordingControlTest, ACoreDroppedWhileRecordingFinishesTheFileAndEndsItsThreads) {
    ASSERT_TRUE(core->start_recording());
    const fs::path folder = running_folder(*core);
    speak();
    ASSERT_TRUE(eventually([&] { return !shell->events_named("recording-level").empty(); }));
    // A reference kept in the state store would hold the core alive past the reset below. The
    // store is emptied first so that the reset can end the core, and the file has to be complete
    // by the time it returns.
    shell->states().clear();
    core.reset();
    EXPECT_TRUE(complete_on_disk(folder));
}

TEST_F(RecordingControlTest, ADiscardOfAFolderRemovedFromOutsideSucceeds) {
    ASSERT_TRUE(core->start_recording());
    speak();
    // The discard wanted the folder gone anyway, so finding it missing counts as success and the
    // slot is still freed.
    fs::remove_all(running_folder(*core));
    EXPECT_TRUE(core->discard_recording());
    EXPECT_FALSE(core->recording_status().recording);
}

TEST_F(RecordingControlTest, AFailedMicrophoneKeepsWhatWasCapturedAndQueuesIt) {
    ASSERT_TRUE(core->start_recording());
    const fs::path folder = running_folder(*core);
    speak();
    mics.latest()->end();
    // The failure is handled away from this thread. Its error is the last event sent, so once it
    // is seen, the file, the queue entry and the status can be checked without more waiting.
    ASSERT_TRUE(eventually([&] { return errors_sent("mic_unavailable") == 1; }));
    EXPECT_FALSE(core->recording_status().recording);
    EXPECT_TRUE(complete_on_disk(folder));
    EXPECT_TRUE(core->is_queued(folder));
    EXPECT_EQ(storage::read_pipeline_state(folder)->stage, records::PipelineStage::transcribing);
    // The last status sent must not claim that a recording is still running.
    EXPECT_FALSE(shell->events_named("recording-status").back().payload.find(R"("recording":true)") !=
                 std::string::npos);
}

TEST_F(RecordingControlTest, AWatcherComingLateLeavesTheNextRecordingAlone) {
    ASSERT_TRUE(core->start_recording());
    const fs::path first = running_folder(*core);
    speak();
    ASSERT_TRUE(core->stop_recording());
    clear_events();
    // The report of a recording that was stopped already: nothing to do and nothing to say.
    mic_failure_watch(core, first);
    system_audio_watch(core, first, audio::CaptureError::failed("gone"));
    EXPECT_TRUE(events().empty());

    ASSERT_TRUE(core->start_recording());
    const fs::path second = running_folder(*core);
    clear_events();
    mic_failure_watch(core, first);
    // The slot is occupied, but by another folder, so the answer is the same as with nothing
    // recording and the second recording runs on.
    EXPECT_EQ(code_of(core->capture_failed(first)), "not_recording");
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(running_folder(*core), second);

    // Once the core is gone a watcher does nothing at all.
    std::weak_ptr<AppCore> gone;
    mic_failure_watch(gone, second);
    ASSERT_TRUE(core->stop_recording());
}

TEST_F(RecordingControlTest, AStopRacingAMicrophoneFailureFinishesTheRecordingOnce) {
    // Who wins depends on timing, so the race is repeated. Jobs and errors pile up over the
    // rounds, which is why each round takes its own counts to compare with.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(core->start_recording());
        const fs::path folder = running_folder(*core);
        speak();
        const std::size_t queued_before = held_jobs->held();
        const std::size_t errors_before = errors_sent("mic_unavailable");
        auto failing = std::async(std::launch::async, [&] { mics.latest()->end(); });
        auto stopped = core->stop_recording();
        // Joined before the checks, so that the source is not still being ended while they run.
        failing.get();
        // Whichever took the slot first finished it: the stop's answer says which.
        if (stopped) {
            EXPECT_EQ(*stopped, folder / "audio.m4a");
        } else {
            EXPECT_EQ(code_of(stopped), "not_recording");
            ASSERT_TRUE(eventually([&] { return errors_sent("mic_unavailable") > errors_before; }));
        }
        // If the failure took the slot, its job may be queued after the stop has already answered,
        // so this has to wait. One more job than before means that the two paths did not both
        // queue the recording.
        EXPECT_TRUE(eventually([&] { return held_jobs->held() == queued_before + 1; }));
        EXPECT_TRUE(complete_on_disk(folder));
        // A watcher still under way has nothing left to finish.
        mic_failure_watch(core, folder);
        // No new error if the stop won, exactly one if the failure did; the extra watcher call
        // above adds none in either case.
        EXPECT_EQ(errors_sent("mic_unavailable"), errors_before + (stopped ? 0 : 1));
        EXPECT_EQ(held_jobs->held(), queued_before + 1);
    }
}

}  // namespace
}  // namespace quorvale::app
