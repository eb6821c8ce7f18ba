/*
 * Feeds errors, recording and pipeline statuses, download progress and sound levels into the
 * window event sink and checks where each one ends up. The outlets are events to the pages, the
 * tray, the quick start hooks, desktop notifications and the main window being brought forward.
 * The tray and the hooks are registered in the shell's states under their interface types, so a
 * test can change the sink's surroundings by adding or clearing states. Pipeline statuses also
 * build up a memory in the sink, which is handed to the tray at each refresh.
 */
#include "app/window_event_sink.hpp"

#include <gtest/gtest.h>

#include "app/core_fixture.hpp"
#include "app/state_hooks.hpp"
#include "app/windows.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "json/json.hpp"
#include "storage/documents.hpp"
#include "storage/pipeline_state.hpp"

namespace quorvale::app {
namespace {

using records::PipelineStage;
using testing::EmittedEvent;

// Stands in for the tray and keeps what each refresh brought, in order, so that a test can compare
// the memory between two statuses.
class RecordingTray final : public TrayView {
public:
    void refresh(const records::RecordingStatus& status, const records::Settings&,
                 const PipelineMemory& memory) override {
        // The memory is stored by value, so an earlier entry keeps what it held then, although the
        // sink's own memory moves on. The settings are ignored and therefore unnamed.
        refreshes.push_back({status.recording, memory});
    }
    struct Refresh {
        bool recording;
        PipelineMemory memory;
    };
    std::vector<Refresh> refreshes;
};

// Notes the recording flag of each change; losing the popup's focus has no part in these tests.
class FollowingQuickStart final : public QuickStartHooks {
public:
    void recording_changed(bool recording) override { changes.push_back(recording); }
    void popup_lost_focus() override {}
    std::vector<bool> changes;
};

class WindowEventSinkTest : public testing::CoreFixture {
protected:
    void SetUp() override {
        // The windows come first, as the tests look them up by name and expect main to start out
        // hidden.
        ASSERT_TRUE(create_app_windows(*shell));
        core = make_core(std::make_shared<testing::HeldJobSpawner>());
        // The interface is named explicitly. Without it the state would be registered under
        // RecordingTray, the type of the pointer.
        shell->states().manage<TrayView>(tray);
    }

    records::PipelineStatus status(std::string project, std::string folder, PipelineStage stage,
                                   std::optional<std::string> error_message = std::nullopt) {
        records::PipelineStatus made;
        made.project = std::move(project);
        made.folder = std::move(folder);
        made.stage = stage;
        // Left out, the message is nullopt, which is not the same as the blank text that one
        // notification case uses.
        made.errorMessage = std::move(error_message);
        return made;
    }

    // A recording folder with its state (and import record) as the pipeline left it.
    void write_recording(const std::string& folder, records::RecordingType kind,
                         const char* import_source = nullptr) {
        // Recordings go into Inbox alone, so a status naming another project, or a folder not
        // written here, finds nothing on disk.
        const auto path = root() / "Inbox" / folder;
        std::filesystem::create_directories(path);
        // The document's name depends on the kind, and the state must name the same file that is
        // written below. A failed assertion leaves just this helper, not the test that called it.
        ASSERT_TRUE(
            storage::write_pipeline_state(path, {.version = 1,
                                                 .kind = kind,
                                                 .stage = PipelineStage::done,
                                                 .errorCode = std::nullopt,
                                                 .errorMessage = std::nullopt,
                                                 .output = std::string(storage::document_name_for(kind)),
                                                 .language = std::nullopt,
                                                 .updatedAt = "2025-03-01T10:00:00",
                                                 .errorProvider = std::nullopt}));
        // The heading is the title that the notifications are expected to show.
        testing::write_file(path / storage::document_name_for(kind), "# Quarterly planning\n\nText.\n");
        // No source means no import.json, as for a recording made in the app; the other cases pass
        // watch or file.
        if (import_source) {
            testing::write_file(
                path / "import.json",
                std::string(R"({"source":")") + import_source +
                    R"(","original":"a.wav","title":null,"recordedAt":"x","importedAt":"y"})");
        }
    }

    void bring_main_into_view() {
        // The window is shown before it gets the focus; the cases for main in view need both.
        ASSERT_TRUE(shell->show_window("main"));
        ASSERT_TRUE(shell->focus_window("main"));
    }

    std::shared_ptr<AppCore> core;
    std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();
};

TEST_F(WindowEventSinkTest, AnErrorComesToEveryPageAndBringsMainForward) {
    // The target "*" in the expected event addresses all pages at once. Main was hidden until
    // here, so its being visible and focused comes from the error.
    sink->app_error(base::AppError(base::AppError::Kind::NotRecording));
    EXPECT_EQ(
        shell->events_named("app-error"),
        (std::vector<EmittedEvent>{
            {"*", "app-error", R"({"code":"not_recording","message":"No recording is in progress"})"}}));
    EXPECT_TRUE(shell->window("main")->visible);
    EXPECT_TRUE(shell->window("main")->focused);
}

TEST_F(WindowEventSinkTest, SystemAudioTroubleLeavesMainAlone) {
    // Both kinds of system audio trouble still reach the pages as events, but neither may pull
    // main in front of what the user is doing.
    sink->app_error(base::AppError(base::AppError::Kind::SystemAudioUnavailable, "gone"));
    sink->app_error(base::AppError(base::AppError::Kind::SystemAudioDenied));
    EXPECT_EQ(shell->events_named("app-error").size(), 2U);
    EXPECT_FALSE(shell->window("main")->visible);
}

TEST_F(WindowEventSinkTest, RecordingStatusReachesPagesTrayAndQuickStart) {
    auto quick = std::make_shared<FollowingQuickStart>();
    // The fixture registers no quick start hooks, so this test adds its own before the status is
    // sent.
    shell->states().manage<QuickStartHooks>(quick);
    records::RecordingStatus recording;
    recording.recording = true;
    recording.project = "Inbox";
    sink->recording_status(recording, core->settings());
    const auto sent = shell->events_named("recording-status");
    ASSERT_EQ(sent.size(), 1U);
    // The payload is the status itself as compact JSON, so the expected text is made from the same
    // struct, not typed out.
    EXPECT_EQ(sent[0].payload, json::to_compact(recording).value());
    ASSERT_EQ(tray->refreshes.size(), 1U);
    EXPECT_TRUE(tray->refreshes[0].recording);
    EXPECT_EQ(quick->changes, std::vector<bool>{true});
}

TEST_F(WindowEventSinkTest, TheTrayGetsTheRememberedStatuses) {
    sink->pipeline_status(status("Inbox", "A", PipelineStage::failed, "offline"));
    sink->pipeline_status(status("Inbox", "B", PipelineStage::done));
    ASSERT_EQ(tray->refreshes.size(), 2U);
    // A failure outlasts news about other recordings: after A fails and B is done, failed still
    // names A while last has moved on to B.
    EXPECT_EQ(tray->refreshes[1].memory.failed->folder, "A");
    EXPECT_EQ(tray->refreshes[1].memory.last->folder, "B");
    // A new stage for A itself clears the remembered failure, and A becomes the last status again.
    sink->pipeline_status(status("Inbox", "A", PipelineStage::transcribing));
    EXPECT_FALSE(tray->refreshes[2].memory.failed);
    EXPECT_EQ(sink->memory().last->stage, PipelineStage::transcribing);
    EXPECT_EQ(shell->events_named("pipeline-status").size(), 3U);
}

TEST_F(WindowEventSinkTest, WithoutTheCoreOnlyTheEventGoesOut) {
    shell->states().clear();
    // The tray is put back after the clearing. That way an empty refresh list shows that the
    // missing core stops the refresh, not a missing tray.
    shell->states().manage<TrayView>(tray);
    sink->pipeline_status(status("Inbox", "A", PipelineStage::done));
    EXPECT_EQ(shell->events_named("pipeline-status").size(), 1U);
    EXPECT_TRUE(tray->refreshes.empty());
    EXPECT_TRUE(shell->notifications.shown().empty());
}

TEST_F(WindowEventSinkTest, PipelineNotifications) {
    using Shown = testing::FakeNotifier::Shown;
    // Four recordings with the same heading differ in kind or import source. The folder ending in
    // 1400 is deliberately never written, for the case without a state.
    write_recording("20250301-1000", records::RecordingType::meeting);
    write_recording("20250301-1100", records::RecordingType::prompt);
    write_recording("20250301-1200", records::RecordingType::meeting, "watch");
    write_recording("20250301-1300", records::RecordingType::meeting, "file");
    struct Case {
        const char* name;
        records::PipelineStatus status;
        // Main in view silences the notice for a finished recording and for a file import, since
        // the user can see the result. An import from the watch folder is announced all the same.
        bool main_in_view;
        // No value means that no notification may appear. A missing state falls back to "Summary
        // ready" with project and folder as the body, and so does a project name that breaks the
        // rules. A failure shows its message trimmed, "  No key  " becoming "No key", and a blank
        // one gives way to the hint to retry.
        std::optional<Shown> expected;
    } cases[] = {
        {"done, main hidden", status("Inbox", "20250301-1000", PipelineStage::done), false,
         Shown{"Summary ready", "Quarterly planning"}},
        {"done prompt", status("Inbox", "20250301-1100", PipelineStage::done), false,
         Shown{"Prompt ready", "Quarterly planning"}},
        {"done, main in view", status("Inbox", "20250301-1000", PipelineStage::done), true, std::nullopt},
        {"watch import, main in view", status("Inbox", "20250301-1200", PipelineStage::done), true,
         Shown{"Summary ready", "Quarterly planning"}},
        {"file import, main in view", status("Inbox", "20250301-1300", PipelineStage::done), true,
         std::nullopt},
        {"failed with a message", status("Inbox", "20250301-1000", PipelineStage::failed, "  No key  "),
         false, Shown{"Processing failed", "No key"}},
        {"failed, blank message", status("Inbox", "20250301-1000", PipelineStage::failed, "   "), false,
         Shown{"Processing failed", "Inbox \u00b7 20250301-1000: open Quorvale to retry"}},
        {"no state: no kind, no title", status("Inbox", "20250301-1400", PipelineStage::done), false,
         Shown{"Summary ready", "Inbox \u00b7 20250301-1400"}},
        {"project name that breaks the rules", status("../x", "20250301-1000", PipelineStage::done), false,
         Shown{"Summary ready", "../x \u00b7 20250301-1000"}},
        {"transcribing", status("Inbox", "20250301-1000", PipelineStage::transcribing), false, std::nullopt},
        {"transforming", status("Inbox", "20250301-1000", PipelineStage::transforming), false, std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.main_in_view) {
            bring_main_into_view();
        } else {
            // Each case sets main's state anew, because the window keeps what the case before it
            // left behind.
            ASSERT_TRUE(shell->hide_window("main"));
        }
        // The notifier keeps its whole history, so a case is judged by growth: one more than
        // before, or the same number.
        const auto before = shell->notifications.shown().size();
        sink->pipeline_status(c.status);
        const auto shown = shell->notifications.shown();
        if (c.expected) {
            // This has to stop the test when nothing was shown; otherwise back() below would read
            // the previous case's notification, or an empty list.
            ASSERT_EQ(shown.size(), before + 1) << c.name;
            EXPECT_EQ(shown.back().title, c.expected->title) << c.name;
            EXPECT_EQ(shown.back().body, c.expected->body) << c.name;
        } else {
            EXPECT_EQ(shown.size(), before) << c.name;
        }
    }
}

TEST_F(WindowEventSinkTest, NothingIsDeduplicatedAndAFailingServiceIsDropped) {
    sink->pipeline_status(status("Inbox", "A", PipelineStage::done));
    sink->pipeline_status(status("Inbox", "A", PipelineStage::done));
    // The same status twice gives two notifications: the sink compares nothing with what it sent
    // before.
    EXPECT_EQ(shell->notifications.shown().size(), 2U);
    shell->notifications.set_failing(true);
    sink->pipeline_status(status("Inbox", "A", PipelineStage::failed));
    // The third event counts although the notifier was failing, so its error neither holds back
    // the event nor reaches the caller.
    EXPECT_EQ(shell->events_named("pipeline-status").size(), 3U);
}

TEST_F(WindowEventSinkTest, DownloadsAndLevelsAreSentAsTheyCome) {
    records::WhisperDownloadEvent download;
    download.received = 10;
    sink->whisper_download(download);
    sink->writer_download(download);
    // The system level is absent and must appear as null, not be left out. The value 0.5 has an
    // exact binary form, so its text is predictable.
    sink->recording_level({0.5f, std::nullopt});
    const auto events = shell->events();
    // Exactly three events, in the order of the calls: nothing is merged or held back, and setting
    // up the fixture sends none.
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].event, "whisper-download");
    EXPECT_EQ(events[1].event, "writer-download");
    // Only a page on the screen draws the levels.
    EXPECT_EQ(events[2], (EmittedEvent{"shown", "recording-level", R"({"mic":0.5,"system":null})"}));
}

}  // namespace
}  // namespace quorvale::app
