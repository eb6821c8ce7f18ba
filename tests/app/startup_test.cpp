/*
 * Drives program start-up, the run loop, quitting and the exit hook against a fake shell, then
 * checks its log, windows, events and exit code along with the files left on disk. The logging
 * steps write to the same log as the shell's window calls, so one list shows how the two
 * interleave. The start-up tests seed a folder, a setting or a failure first and then call
 * app_setup or app_run, which create the core. The quit tests build the windows and core
 * themselves and call quit_app and app_exit_hook directly, holding back the jobs so that a queued
 * one can be observed.
 */
#include "app/startup.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_core.hpp"
#include "app/core_fixture.hpp"
#include "app/library_operations.hpp"
#include "app/windows.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/mixed_source.hpp"
#include "fakes/fake_audio_source.hpp"
#include "fakes/fake_blocking_pool.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "storage/pipeline_state.hpp"
#include "support/signal.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;

// Start-up steps that write their place in the shell's log.
struct LoggingSteps {
    explicit LoggingSteps(std::shared_ptr<testing::FakeShell> shell) : shell(std::move(shell)) {}

    // Each step keeps a reference to the LoggingSteps that made it, not a copy, so that object
    // must outlive every StartupSteps it handed out.
    struct Updates final : UpdatesStep {
        explicit Updates(LoggingSteps& owner) : owner(owner) {}
        void start(const platform::ShellHandle& app, const CoreHandle&) override {
            // Asks the shell's states at the moment of the call, so the logged line also proves
            // that the core was registered before the first step ran.
            owner.shell->log(
                fmt::format("step updates (core managed: {})", app->states().is_managed<AppCore>()));
        }
        void install_on_exit(const platform::ShellHandle&, bool busy) override {
            owner.shell->log(fmt::format("install on exit (busy: {})", busy));
        }
        LoggingSteps& owner;
    };
    struct Quick final : QuickStartStep {
        explicit Quick(LoggingSteps& owner) : owner(owner) {}
        void build(const platform::ShellHandle&, const CoreHandle&) override {
            owner.shell->log("step quick start");
        }
        LoggingSteps& owner;
    };
    struct Login final : LoginItemStep {
        explicit Login(LoggingSteps& owner) : owner(owner) {}
        void build(const platform::ShellHandle&) override { owner.shell->log("step login item"); }
        LoggingSteps& owner;
    };
    struct Snipper final : SnipperStep {
        explicit Snipper(LoggingSteps& owner) : owner(owner) {}
        void build(const platform::ShellHandle&) override { owner.shell->log("step snipper"); }
        LoggingSteps& owner;
    };
    struct Watch final : WatchFolderStep {
        explicit Watch(LoggingSteps& owner) : owner(owner) {}
        void sync(const CoreHandle&) override { owner.shell->log("step watch sync"); }
        void start_worker(const platform::ShellHandle&, const CoreHandle&) override {
            owner.shell->log("step watch worker");
        }
        LoggingSteps& owner;
    };
    struct Shortcuts final : ShortcutsStep {
        explicit Shortcuts(LoggingSteps& owner) : owner(owner) {}
        void setup(const platform::ShellHandle&, const CoreHandle&) override {
            owner.shell->log("step shortcuts");
        }
        void on_shortcut(const platform::ShellHandle&, platform::ShortcutKey,
                         platform::ShortcutState) override {}
        LoggingSteps& owner;
    };
    struct Tray final : TrayStep {
        explicit Tray(LoggingSteps& owner) : owner(owner) {}
        base::Status build(const platform::ShellHandle&, const CoreHandle&) override {
            // Logged before the error check, so a failing tray still leaves its line as the last
            // one in the log.
            owner.shell->log("step tray");
            if (owner.tray_error) {
                return base::fail(*owner.tray_error);
            }
            return {};
        }
        void on_menu_event(const platform::ShellHandle&, std::string_view) override {}
        LoggingSteps& owner;
    };

    // Makes fresh step objects on each call, all reporting to this one owner. The order here
    // follows the fields of StartupSteps and is not the order in which set-up runs them: the tray
    // comes last in both, but the windows are created between the watch worker and the shortcuts.
    StartupSteps steps() {
        return {std::make_shared<Updates>(*this), std::make_shared<Quick>(*this),
                std::make_shared<Login>(*this),   std::make_shared<Snipper>(*this),
                std::make_shared<Watch>(*this),   std::make_shared<Shortcuts>(*this),
                std::make_shared<Tray>(*this)};
    }

    std::shared_ptr<testing::FakeShell> shell;
    // Read when the tray is built rather than when steps() is called, so a test may set it at any
    // time before set-up. Empty means the tray builds.
    std::optional<base::AppError> tray_error;
};

class StartupTest : public testing::CoreFixture {
protected:
    // Where set-up looks for saved settings. A test that wants other than first-start behaviour
    // writes this file before calling app_setup.
    fs::path settings_file() const { return dir / "config" / "app.quorvale.desktop" / "settings.json"; }

    // Copies the shell pointer while the test object is being constructed, before SetUp runs, so
    // the base fixture must already have its shell by then.
    LoggingSteps logging{shell};
};

TEST_F(StartupTest, SetUpRunsItsStepsInOrderAndShowsWelcomeOnAFirstStart) {
    ASSERT_TRUE(app_setup(shell, logging.steps()));
    // Compares the whole log, so an extra, missing or moved line fails the test. Two orders matter
    // most: the core exists before the first step, and the tray is built before Welcome is
    // centred, shown and focused.
    EXPECT_EQ(shell->log_lines(), (std::vector<std::string>{
                                      "step updates (core managed: true)",
                                      "step quick start",
                                      "step login item",
                                      "step snipper",
                                      "step watch sync",
                                      "step watch worker",
                                      "create main",
                                      "create settings",
                                      "create welcome",
                                      "create popup",
                                      "create pill",
                                      "create snip",
                                      "round main",
                                      "round settings",
                                      "round welcome",
                                      "step shortcuts",
                                      "step tray",
                                      "centre welcome",
                                      "show welcome",
                                      "focus welcome",
                                  }));
    EXPECT_EQ(shell->visible_windows(), std::vector<std::string>{"welcome"});
    // One label for each of the six create lines above; five of those windows exist but stay
    // hidden.
    EXPECT_EQ(shell->window_labels().size(), 6U);
    auto core = shell->states().get<AppCore>();
    ASSERT_TRUE(core);
    EXPECT_FALSE(core->settings().onboarded);
    EXPECT_EQ(core->settings().root, root());
    EXPECT_TRUE(fs::is_regular_file(root() / ".templates" / "meeting.md"));
}

TEST_F(StartupTest, ARecordingCutShortByACrashIsCompletedAtStart) {
    const fs::path folder = root() / "Inbox" / "20250301-0900";
    fs::create_directories(folder);
    {
        // A killed program leaves the writer unfinished: no movie box, only the journal.
        auto writer = audio::encoder::AacM4aWriter::open(folder / "audio.m4a.partial", 48000);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->keep_journal(records::RecordingType::meeting));
        // 3 * 48000 is 144000 samples, three seconds at 48000 a second. The writer then goes out
        // of scope without finish(), which leaves the partial file for set-up to complete.
        ASSERT_TRUE((*writer)->push(testing::sine(440, 0.5, 48000, 3 * 48000)));
    }
    ASSERT_TRUE(app_setup(shell, logging.steps()));
    EXPECT_TRUE(fs::is_regular_file(folder / "audio.m4a"));
    EXPECT_FALSE(fs::exists(folder / "audio.m4a.partial"));
    const auto state = storage::read_pipeline_state(folder);
    ASSERT_TRUE(state);
    // Recovery completes the audio but does not resume the pipeline: the recording is left as
    // failed, not as transcribing.
    EXPECT_EQ(state->stage, records::PipelineStage::failed);
}

TEST_F(StartupTest, CompleteAudioThatNeverGotAStateIsShownWithRetryAfterStart) {
    const fs::path folder = root() / "Inbox" / "20250301-0900";
    fs::create_directories(folder);
    {
        // A stop whose program was killed before anything wrote the recording's state, by an older build.
        auto writer = audio::encoder::AacM4aWriter::open(folder / "audio.m4a", 48000);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->push(testing::sine(440, 0.5, 48000, 48000)));
        // Unlike the crash case, the file is finished and already has its final name; what is
        // absent is a pipeline state beside it.
        ASSERT_TRUE((*writer)->finish());
    }
    ASSERT_TRUE(app_setup(shell, logging.steps()));
    auto core = shell->states().get<AppCore>();
    ASSERT_TRUE(core);
    const auto entries = list_recordings(*core, "Inbox");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1U);
    EXPECT_EQ((*entries)[0].stage, records::PipelineStage::failed);
    EXPECT_EQ((*entries)[0].errorCode, "pipeline_interrupted");
    // Nothing written to the folder names a type, so meeting is the value chosen in its absence.
    EXPECT_EQ((*entries)[0].kind, records::RecordingType::meeting);
    EXPECT_TRUE(core->check_recording_files("Inbox", "20250301-0900", true)) << "Retry would be refused";
}

TEST_F(StartupTest, WithOnboardingFinishedNoWindowIsShown) {
    fs::create_directories(settings_file().parent_path());
    testing::write_file(settings_file(), R"({"onboarded": true})");
    // An empty StartupSteps has none of its steps set, and set-up must accept that by skipping
    // them.
    ASSERT_TRUE(app_setup(shell, {}));
    EXPECT_EQ(shell->window_labels().size(), 6U);
    EXPECT_TRUE(shell->visible_windows().empty());
    EXPECT_TRUE(shell->events().empty());
    // Nor is Welcome's page loaded ahead of the others for a showing that never comes.
    const auto lines = shell->log_lines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "prepare welcome"), lines.end());
}

TEST_F(StartupTest, AWelcomeThatCannotBeShownDoesNotStopStartUp) {
    shell->fail_show("welcome");
    // A window that cannot be shown is tolerated, whereas one that cannot be created ends set-up,
    // as the next test shows.
    EXPECT_TRUE(app_setup(shell, {}));
    EXPECT_TRUE(shell->states().is_managed<AppCore>());
}

TEST_F(StartupTest, TheFirstWindowThatCannotBeBuiltStopsStartUp) {
    shell->fail_create("popup");
    auto ready = app_setup(shell, logging.steps());
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message(), "could not build popup");
    // Creation goes main, settings, welcome, popup, so the failure at the fourth window means pill
    // and snip are not attempted, and neither are the shortcuts and tray steps that follow.
    EXPECT_EQ(shell->log_lines().back(), "create popup");
}

TEST_F(StartupTest, ATrayThatCannotBeBuiltStopsStartUp) {
    logging.tray_error = base::AppError(base::AppError::Kind::Io, "no tray");
    auto ready = app_setup(shell, logging.steps());
    ASSERT_FALSE(ready);
    EXPECT_EQ(shell->log_lines().back(), "step tray");
    // The windows exist by now, but Welcome is shown after the tray step, so a tray failure leaves
    // nothing on screen.
    EXPECT_TRUE(shell->visible_windows().empty());
}

TEST_F(StartupTest, TheProgramRunsUntilItQuitsThenRunsTheExitHook) {
    // Work posted to the main thread is queued in this mode, so the quit runs after the focus call
    // has returned instead of in the middle of set-up.
    shell->set_main_thread(testing::FakeShell::MainThread::queued);
    // Quit once set-up has shown Welcome, from the main thread as the tray would.
    shell->set_observer([this](const std::string& line) {
        if (line == "focus welcome") {
            shell->run_on_main([this] { quit_app(*shell); });
        }
    });
    AppRunParts parts;
    // The builder wraps the fixture's own shell, so its log and states can still be read after
    // app_run has consumed the parts.
    parts.shell = std::make_shared<testing::FakeShellBuilder>(shell);
    parts.pool = std::make_shared<testing::InlineBlockingPool>();
    parts.steps = logging.steps();
    parts.instance_folder = dir / "run";
    fs::create_directory(dir / "run");
    EXPECT_EQ(app_run(std::move(parts)), 0);
    const auto lines = shell->log_lines();
    // The last two lines fix the order: the exit code is set first, then the hook runs while the
    // core is still there to answer whether it is busy. The core is released after that, as the
    // next check shows.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"exit 0", "install on exit (busy: false)"}));
    EXPECT_FALSE(shell->states().is_managed<AppCore>());
    EXPECT_FALSE(fs::exists(dir / "run" / "instance.sock"));
}

TEST_F(StartupTest, AnUnresolvableDocumentsFolderEndsStartUp) {
    shell->folders.documents_folder.reset();
    AppRunParts parts;
    parts.shell = std::make_shared<testing::FakeShellBuilder>(shell);
    parts.pool = std::make_shared<testing::InlineBlockingPool>();
    parts.instance_folder = dir / "run";
    fs::create_directory(dir / "run");
    ::testing::internal::CaptureStderr();
    const int status = app_run(std::move(parts));
    // Capturing ends before the first expectation, so a failure message is not swallowed by the
    // capture.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, "error while building Quorvale: io_error: The Documents folder cannot be found\n");
    // The folder is resolved before any window is built or the core is registered, so a failure
    // here leaves the shell untouched.
    EXPECT_TRUE(shell->window_labels().empty());
    EXPECT_FALSE(shell->states().is_managed<AppCore>());
}

TEST_F(StartupTest, AnUnresolvableAppDataFolderEndsSetUp) {
    shell->folders.roaming_folder.reset();
    auto ready = app_setup(shell, {});
    ASSERT_FALSE(ready);
    // text_form() puts the error's kind before the message, where message() gives the text alone.
    EXPECT_EQ(ready.error().text_form(), "io_error: The application data folder cannot be found");
}

TEST(AppRun, WithoutAShellTheProgramSaysItCannotRun) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app_run({}), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not yet runnable"), std::string::npos);
}

// The updater of a test: records what the exit hook tells it.
class FakeUpdater final : public UpdatesStep {
public:
    void start(const platform::ShellHandle&, const CoreHandle&) override {}
    void install_on_exit(const platform::ShellHandle&, bool busy) override { exits.push_back(busy); }
    // One entry per call, so an empty list means the hook did not reach the updater, while a
    // single false means it did and found the program idle.
    std::vector<bool> exits;
};

class QuitTest : public testing::CoreFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(create_app_windows(*shell));
        // quit_app and the exit hook receive no core; they find it through the shell's states.
        core = make_core(jobs);
        steps.updates = updater;
    }

    // A recording running in the slot, fed from a fake microphone.
    fs::path start_recording() {
        const fs::path folder = root() / "Inbox" / "20250301-0900";
        fs::create_directories(folder);
        auto mic = std::make_unique<testing::FakeAudioSource>(48000);
        // Taken before the microphone is moved into the mixed source, as the test needs it
        // afterwards to push samples.
        auto control = mic->control();
        auto started = core->with_recording_slot([&](audio::RecordingSlot& slot) {
            return audio::begin_capture(slot, folder, "Inbox", records::RecordingType::meeting,
                                        audio::mixed_source_new(std::move(mic), nullptr, 9600, 4800),
                                        audio::encoder::aac_writer_open);
        });
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a path.
        EXPECT_TRUE(started);
        testing::push_all(*control, testing::sine(440, 0.5, 48000, 48000));
        return folder;
    }

    // Holds spawned jobs instead of running them, so a queued recording stays queued and keeps the
    // core busy while the test looks.
    std::shared_ptr<testing::HeldJobSpawner> jobs = std::make_shared<testing::HeldJobSpawner>();
    std::shared_ptr<AppCore> core;
    std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
    StartupSteps steps;
};

TEST_F(QuitTest, QuitWhileIdleExitsAndTheUpdateMayInstall) {
    quit_app(*shell);
    EXPECT_EQ(shell->exit_code(), 0);
    // Called by hand after the quit, in the order that app_run uses.
    app_exit_hook(shell, steps);
    EXPECT_EQ(updater->exits, std::vector<bool>{false});
}

TEST_F(QuitTest, QuitWhileRecordingCompletesTheAudioAndQueuesItsJob) {
    const fs::path folder = start_recording();
    ASSERT_TRUE(core->recording_status().recording);

    quit_app(*shell);
    EXPECT_EQ(shell->exit_code(), 0);
    // Checked as soon as quit_app returns, so the stop must be complete by then: file renamed,
    // slot freed, state written and job handed over.
    EXPECT_TRUE(fs::is_regular_file(folder / "audio.m4a"));
    EXPECT_FALSE(fs::exists(folder / "audio.m4a.partial"));
    EXPECT_FALSE(core->recording_status().recording);
    EXPECT_TRUE(core->is_queued(folder));
    EXPECT_EQ(jobs->held(), 1U);
    EXPECT_EQ(storage::read_pipeline_state(folder)->stage, records::PipelineStage::transcribing);
    EXPECT_FALSE(shell->events_named("recording-status").empty());
    EXPECT_TRUE(shell->events_named("app-error").empty());

    // The queued job makes the program busy at exit: no update is installed.
    app_exit_hook(shell, steps);
    EXPECT_EQ(updater->exits, std::vector<bool>{true});
}

TEST_F(QuitTest, TheExitHookNeedsTheCore) {
    // Drops the shell's hold on the core while the fixture keeps its own, which shows that the
    // hook looks in the shell and does nothing when the core is not there.
    shell->states().clear();
    app_exit_hook(shell, steps);
    EXPECT_TRUE(updater->exits.empty());
}

TEST_F(QuitTest, AFailedStopIsReportedAndTheProgramExitsAllTheSame) {
    const fs::path folder = start_recording();
    // The folder vanishes under the recording: the audio cannot be completed.
    fs::remove_all(folder);
    quit_app(*shell);
    EXPECT_EQ(shell->exit_code(), 0);
    ASSERT_EQ(shell->events_named("app-error").size(), 1U);
    // The failed stop still frees the recording slot and queues no job, so the core ends up idle,
    // unlike after a successful stop.
    EXPECT_FALSE(core->is_busy());
}

}  // namespace
}  // namespace quorvale::app
