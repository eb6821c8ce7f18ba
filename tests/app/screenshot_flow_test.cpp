/*
 * Plays whole screenshots through the command door: a test calls take_screenshot, the fake overlay
 * window fires its hooks, and page_answers replies from them with snip_ready and snip_finish, as
 * the page would. The answer, the picture, screenshots.json, the event and the pill are then
 * compared. The recording is placed straight into the core's slot and its start time moved back,
 * which fixes the offset and so the file name. The last two tests skip the overlay and call
 * save_pending_shot with a writer of their own.
 */
#include "app/screenshot_flow.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "app/window_set.hpp"
#include "audio/capture_session.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_audio_source.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "fakes/fake_screen_capture.hpp"
#include "fakes/fake_snip_window.hpp"
#include "library/snip/snipper.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"
#include "support/png_files.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// A recording of "Acme" running in the core, the pill showing, and the overlay over a fake screen whose
// page the test plays through the door's snip commands.
class ScreenshotFlow : public testing::CoreFixture {
protected:
    ScreenshotFlow() {
        core = make_core(std::make_shared<testing::HeldJobSpawner>());
        shell->folders.runtime_folder = dir / "run";
        fs::create_directories(dir / "run");
        shell->states().manage(snipper);
        shell->states().manage(std::make_shared<ScreenshotTools>(
            ScreenshotTools{capture, std::make_shared<testing::FakeForegroundWindow>(), window, {20ms, 5s}}));
        // The monitor has the same 64 by 48 size as the picture the fake capture covers, so
        // choosing the whole screen gives a picture 64 pixels wide.
        capture->monitor = platform::ScreenMonitor{0, 0, 64, 48};
        for (const platform::WindowEntry& entry : window_set()) {
            if (entry.label == window_label::pill) {
                EXPECT_TRUE(shell->create_window(entry));
                EXPECT_TRUE(shell->show_window(entry.label));
            }
        }
    }
    // Ends a capture that a failed assertion left running. This body runs before the members and
    // the base fixture are destroyed, so the core is still there to stop it.
    ~ScreenshotFlow() override { stop_recording(); }

    void start_recording() {
        fs::create_directories(folder);
        // Starting through the slot, not through the core's own start command, lets the test
        // choose the folder and the title itself.
        auto started = core->with_recording_slot([&](audio::RecordingSlot& slot) {
            return audio::begin_capture(slot, folder, "Acme", records::RecordingType::meeting,
                                        std::make_unique<testing::FakeAudioSource>(48000),
                                        audio::encoder::aac_writer_open);
        });
        ASSERT_TRUE(started) << started.error().text_form();
        set_elapsed(75s);
    }
    // The recording started this long ago.
    void set_elapsed(std::chrono::milliseconds elapsed) {
        // Needs a running recording, since the slot is dereferenced unchecked. Time goes on from
        // here, so an offset read later is slightly more than `elapsed`.
        core->with_recording_slot(
            [&](audio::RecordingSlot& slot) { slot->started = std::chrono::steady_clock::now() - elapsed; });
    }
    void stop_recording() {
        core->with_recording_slot([](audio::RecordingSlot& slot) {
            // An empty slot is left alone, so a test may stop the recording itself and the
            // destructor can still call this again.
            if (slot) {
                (void)audio::end_capture(slot);
            }
        });
    }

    // The page: ready once the session is announced; once the window shows, `choose` runs (the user
    // taking their time) and then the area, or a cancel, goes back through the door.
    void page_answers(std::optional<std::string> area, std::function<void()> choose = {}) {
        // The id is kept when the session is announced because the finish message sent from
        // when_shown has to quote it.
        window->when_announced = [this](const library::SnipSession& session) {
            session_id = std::to_string(session.id);
            (void)harness.start("snip_ready", R"({"id":)" + session_id + "}");
        };
        window->when_shown = [this, area, choose] {
            // Read before `choose` runs, so the value is the pill's state as the overlay appears,
            // whatever `choose` changes afterwards.
            pill_during_choice = shell->window(std::string(window_label::pill))->visible;
            if (choose) {
                choose();
            }
            (void)harness.start("snip_finish",
                                R"({"id":)" + session_id + (area ? R"(,"area":)" + *area : "") + "}");
        };
    }

    std::vector<records::Shot> listed() const {
        return quorvale::json::from_text<std::vector<records::Shot>>(
                   testing::read_file(folder / "screenshots.json"))
            .value();
    }
    bool pill_visible() const { return shell->window(std::string(window_label::pill))->visible; }

    std::shared_ptr<AppCore> core;
    fs::path folder = root() / "Acme" / "20261216-0100";
    std::shared_ptr<testing::FakeScreenCapture> capture =
        std::make_shared<testing::FakeScreenCapture>(testing::FakeScreenCapture::covering(64, 48));
    std::shared_ptr<testing::FakeSnipWindow> window = std::make_shared<testing::FakeSnipWindow>();
    std::shared_ptr<library::Snipper> snipper = std::make_shared<library::Snipper>();
    std::string session_id;
    // Starts as true, so a check that the pill was hidden can pass only if the overlay was really
    // shown.
    bool pill_during_choice = true;
    AppCommands commands{2};
    // Built from the door of `commands`, so it has to stay declared after it.
    testing::DoorHarness harness{commands.door(), shell};
};

// The area is in shares of the screen, not pixels: a width of 1 is the full 64 pixels.
constexpr std::string_view whole = R"({"x":0,"y":0,"w":1,"h":1})";

TEST_F(ScreenshotFlow, AShotTakesTheOffsetOfItsStartAndAFreeName) {
    start_recording();
    // The pause is longer than a second on purpose: an offset read after the choice would be at
    // least 76.1 s and name the file shot-01m16s.png.
    page_answers(std::string(whole), [] { std::this_thread::sleep_for(1100ms); });
    auto first = harness.call("take_screenshot");
    ASSERT_TRUE(first.ok) << first.text;
    auto taken = json::parse(first.text);
    EXPECT_EQ(taken["project"], "Acme");
    EXPECT_EQ(taken["folder"], "20261216-0100");
    // The second that the user took to choose is not counted.
    EXPECT_EQ(taken["file"], "shot-01m15s.png");
    EXPECT_GE(taken["offsetMs"].get<std::uint64_t>(), 75000u);
    EXPECT_LT(taken["offsetMs"].get<std::uint64_t>(), 76000u);
    EXPECT_EQ(taken["path"], (folder / "shot-01m15s.png").string());
    EXPECT_EQ(testing::read_png(folder / "shot-01m15s.png").width, 64u);
    EXPECT_FALSE(fs::exists(folder / "pending-shot.png"));
    EXPECT_FALSE(pill_during_choice);
    EXPECT_TRUE(pill_visible());
    ASSERT_EQ(shell->events_named("screenshot-taken").size(), 1u);
    EXPECT_EQ(json::parse(shell->events_named("screenshot-taken")[0].payload), taken);
    EXPECT_EQ(std::ranges::count(shell->log_lines(), "asset " + (folder / "shot-01m15s.png").string()), 1);

    // Puts the recording back to 75 s, so the second shot wants the name that the first one
    // already has and gets the suffix -2.
    set_elapsed(75s);
    page_answers(std::string(whole));
    auto second = json::parse(harness.call("take_screenshot").text);
    EXPECT_EQ(second["file"], "shot-01m15s-2.png");
    // The list is in offset order; both lie within the same second.
    std::vector<records::Shot> shots = listed();
    // Which of the two has the smaller offset depends on a few milliseconds, so the test sorts by
    // name instead. The suffixed file comes first because '-' sorts before '.'.
    std::ranges::sort(shots, {}, &records::Shot::file);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].file, "shot-01m15s-2.png");
    EXPECT_EQ(shots[0].offsetMs, second["offsetMs"]);
    EXPECT_EQ(shots[1].file, "shot-01m15s.png");
    EXPECT_EQ(shots[1].offsetMs, taken["offsetMs"]);
}

TEST_F(ScreenshotFlow, ASecondTriggerWhileTheUserChoosesAnswersNullAtOnce) {
    start_recording();
    std::optional<testing::DoorOutcome> during;
    // The second trigger is sent from inside the first one's choice, so the first is still open
    // when it is answered. One "open" in the window's log shows that it did not bring up another
    // overlay.
    page_answers(std::string(whole), [&] { during = harness.call("take_screenshot", "{}", 2s); });
    auto outcome = harness.call("take_screenshot");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    ASSERT_TRUE(during);
    EXPECT_TRUE(during->ok);
    EXPECT_EQ(during->text, "null");
    EXPECT_EQ(std::ranges::count(window->log(), "open"), 1);
    EXPECT_EQ(shell->events_named("screenshot-taken").size(), 1u);
    EXPECT_EQ(listed().size(), 1u);
}

TEST_F(ScreenshotFlow, ACancelLeavesNoFileNoEntryAndNoEvent) {
    start_recording();
    page_answers(std::nullopt);
    auto outcome = harness.call("take_screenshot");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, "null");
    EXPECT_FALSE(fs::exists(folder / "pending-shot.png"));
    EXPECT_FALSE(fs::exists(folder / "screenshots.json"));
    EXPECT_TRUE(shell->events_named("screenshot-taken").empty());
    EXPECT_TRUE(pill_visible());
    // The flag is clear again: the next one is taken.
    page_answers(std::string(whole));
    EXPECT_NE(harness.call("take_screenshot").text, "null");
}

TEST_F(ScreenshotFlow, ARecordingStoppedWhileTheUserChoosesStillGetsThePictureAndThePillStaysHidden) {
    start_recording();
    // The recording ends after the shot's offset was taken but before the area is sent, so the
    // picture has to reach the folder of a recording that no longer runs.
    page_answers(std::string(whole), [this] { stop_recording(); });
    auto outcome = harness.call("take_screenshot");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(json::parse(outcome.text)["file"], "shot-01m15s.png");
    EXPECT_TRUE(fs::exists(folder / "shot-01m15s.png"));
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_FALSE(pill_visible());
}

TEST_F(ScreenshotFlow, APillHiddenBeforeTheShotIsShownAfterItWhileTheRecordingRuns) {
    start_recording();
    // The shot does not restore the pill's earlier state: with a recording running, it ends up
    // visible even though it was hidden before.
    ASSERT_TRUE(shell->hide_window(window_label::pill));
    page_answers(std::string(whole));
    ASSERT_TRUE(harness.call("take_screenshot").ok);
    EXPECT_TRUE(pill_visible());
}

TEST_F(ScreenshotFlow, FailuresAnswerTheirErrorAndLeaveNoEntry) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string code;
        std::string message;
        bool recording = true;
    };
    // The messages are compared as prefixes: one that ends in a colon leaves the detail after it
    // open, and the empty one matches whatever text comes.
    const Case cases[] = {
        {"no recording", [] {}, "not_recording", "No recording is in progress", false},
        {"the overlay window cannot be opened",
         [this] { window->open_failure = library::SnipWindow::OpenFailure{}; }, "io_error",
         "Could not open the screenshot window: "},
        {"no screen under the pointer", [this] { capture->monitor.reset(); }, "io_error",
         "No display found to capture"},
        {"no overlay on this desktop",
         [this] {
             // Drops the snipper and the screenshot tools and puts back only the core. The loop
             // does not restore them, so this case has to stay last.
             shell->states().clear();
             shell->states().manage(core);
         },
         "screenshot_unsupported", ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.recording) {
            start_recording();
        }
        const auto log_before = shell->log_lines().size();
        each.arrange();
        // The page would answer here too, so a shot that wrongly got as far as the overlay would
        // finish with a picture and be caught by the next assertion.
        page_answers(std::string(whole));
        auto outcome = harness.call("take_screenshot");
        ASSERT_FALSE(outcome.ok) << outcome.text;
        auto error = json::parse(outcome.text);
        EXPECT_EQ(error["code"], each.code);
        EXPECT_TRUE(error["message"].get<std::string>().starts_with(each.message)) << outcome.text;
        EXPECT_FALSE(fs::exists(folder / "pending-shot.png"));
        EXPECT_FALSE(fs::exists(folder / "screenshots.json"));
        EXPECT_TRUE(shell->events_named("screenshot-taken").empty());
        if (!each.recording) {
            EXPECT_EQ(shell->log_lines().size(), log_before);  // the pill was not touched
        }
        EXPECT_TRUE(pill_visible());
        // Frees the slot for the next case's start; it does nothing after the case without a
        // recording.
        stop_recording();
    }
}

TEST_F(ScreenshotFlow, AListThatCannotBeReadIsNeverRewrittenAndThePictureIsKept) {
    start_recording();
    const std::string big(1024 * 1024 + 1, ' ');
    // One list breaks off inside an entry; the other is 1,048,577 spaces, one byte over a
    // mebibyte.
    for (const std::string& content : {std::string("[{\"file\":"), big}) {
        SCOPED_TRACE(content.size());
        testing::write_file(folder / "screenshots.json", content);
        // Set anew in each round, so that both pictures are named after 1 minute 15 seconds
        // however long the first round took.
        set_elapsed(75s);
        auto taken = save_pending_shot(*core, [](const fs::path& target) -> base::Result<bool> {
            testing::write_file(target, "picture");
            return true;
        });
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().kind(), base::AppError::Kind::Io);
        EXPECT_TRUE(taken.error().message().starts_with("screenshots.json can't be read"))
            << taken.error().message();
        // The call fails, yet the list must keep its exact bytes and the picture must already be
        // under its final name, so neither is lost.
        EXPECT_EQ(testing::read_file(folder / "screenshots.json"), content);
        EXPECT_EQ(testing::read_file(folder / "shot-01m15s.png"), "picture");
        // Without this the second round would find the name taken, and its picture would get a
        // suffix.
        fs::remove(folder / "shot-01m15s.png");
    }
}

TEST_F(ScreenshotFlow, TwoThousandScreenshotsOfOneRecordingKeepEveryEntry) {
    start_recording();
    const auto write_picture = [](const fs::path& target) -> base::Result<bool> {
        testing::write_file(target, "picture");
        return true;
    };
    for (int i = 0; i < 2000; ++i) {
        // Each shot lies a second after the one before, so the names need no suffix. The last is
        // at 10 + 1999 = 2009 s, which is 33 minutes 29 seconds.
        set_elapsed(std::chrono::seconds(10 + i));
        auto taken = save_pending_shot(*core, write_picture);
        // Both a failure and a result that holds false end the test, with the number of the shot.
        ASSERT_TRUE(taken && *taken) << i;
    }
    const auto shots = listed();
    ASSERT_EQ(shots.size(), 2000u);
    EXPECT_EQ(shots.front().file, "shot-00m10s.png");
    EXPECT_EQ(shots.back().file, "shot-33m29s.png");
}

}  // namespace
}  // namespace quorvale::app
