#pragma once

// The program's commands over a real core in temporary folders: call them by name through the door, hold
// a recording or a pipeline job the way the program does, and watch what the file manager is asked to open.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/app_commands.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/mixed_source.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_audio_source.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "platform/linux/desktop_launcher.hpp"
#include "storage/settings_save.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"
#include "support/signal.hpp"
#include "support/time_limits.hpp"

namespace quorvale::testing {

class CommandFixture : public CoreFixture {
protected:
    std::filesystem::path settings_file() const {
        return dir / "config" / "app.quorvale.desktop" / "settings.json";
    }
    std::filesystem::path opened_log() const { return dir / "opened"; }

    // The core over parts the test may change, with "settings.json" written as loaded and the file manager
    // replaced by a script that notes each folder it is given (no session bus answers).
    std::shared_ptr<app::AppCore> core_with(const std::function<void(app::AppCoreParts&)>& change = {}) {
        auto built = parts(jobs);
        std::filesystem::create_directories(settings_file().parent_path());
        write_file(settings_file(), storage::encode_settings_file(built.stored_settings.settings).value());
        const std::filesystem::path opener = dir / "fake-open";
        write_file(opener, "#!/bin/sh\necho \"$1\" >> '" + opened_log().string() + "'\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        built.launcher =
            std::make_shared<platform::LinuxDesktopLauncher>(platform::LinuxDesktopLauncher::Options{
                opener.string(), "unix:path=" + (dir / "no-bus").string(), 1000});
        if (change) {
            change(built);
        }
        core = app::app_core_arc(std::move(built));
        shell->states().manage(core);
        return core;
    }

    // The folders the file manager was asked to open, one a line, waiting a while for `lines` of them.
    std::string opened(std::size_t lines) const {
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
        while (lines > 0 && std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(opened_log())) {
                const std::string text = read_file(opened_log());
                if (static_cast<std::size_t>(std::ranges::count(text, '\n')) >= lines) {
                    return text;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::filesystem::exists(opened_log()) ? read_file(opened_log()) : "";
    }

    std::size_t status_events() const { return shell->events_named("recording-status").size(); }

    // A recording running in the slot, fed from a fake microphone; stopped by stop_recording.
    void start_recording(const std::string& project, const std::string& folder) {
        const std::filesystem::path path = root() / project / folder;
        std::filesystem::create_directories(path);
        auto mic = std::make_unique<FakeAudioSource>(48000);
        auto control = mic->control();
        auto started = core->with_recording_slot([&](audio::RecordingSlot& slot) {
            return audio::begin_capture(slot, path, project, records::RecordingType::meeting,
                                        audio::mixed_source_new(std::move(mic), nullptr, 9600, 4800),
                                        audio::encoder::aac_writer_open);
        });
        ASSERT_TRUE(started) << started.error().text_form();
        push_all(*control, sine(440, 0.5, 48000, 4800));
    }
    void stop_recording() {
        auto stopped =
            core->with_recording_slot([](audio::RecordingSlot& slot) { return audio::end_capture(slot); });
        EXPECT_TRUE(stopped) << stopped.error().text_form();
    }

    // A recording with its transcript queued for its pipeline job, held until the test lets it go.
    void queue(const std::string& project, const std::string& folder) {
        auto queued = core->queue_pipeline(recording(project, folder), false);
        ASSERT_TRUE(queued) << queued.error().text_form();
    }

    enum class Hold { nothing, recording, queued };
    struct HeldCall {
        DoorOutcome outcome;
        std::size_t statuses = 0;  // "recording-status" events the call sent
    };
    // Calls the command while the recording folder records or is queued, as `hold` says, then lets it go.
    HeldCall call_holding(Hold hold, const std::string& project, const std::string& folder,
                          const std::string& command, const std::string& arguments) {
        if (hold == Hold::recording) {
            start_recording(project, folder);
        } else if (hold == Hold::queued) {
            queue(project, folder);
        }
        const std::size_t events_before = status_events();
        HeldCall held{harness.call(command, arguments), 0};
        held.statuses = status_events() - events_before;
        if (hold == Hold::recording) {
            stop_recording();
        }
        jobs->drop_all();
        return held;
    }

    // The answer's error code and message, or "ok".
    static std::pair<std::string, std::string> error_of(const DoorOutcome& outcome) {
        if (outcome.ok) {
            return {"ok", ""};
        }
        auto parsed = nlohmann::json::parse(outcome.text);
        if (parsed.is_string()) {
            return {"plain", parsed.get<std::string>()};
        }
        return {parsed["code"].get<std::string>(), parsed["message"].get<std::string>()};
    }

    std::shared_ptr<HeldJobSpawner> jobs = std::make_shared<HeldJobSpawner>();
    std::shared_ptr<app::AppCore> core;
    app::AppCommands commands{2};
    DoorHarness harness{commands.door(), shell};
};

}  // namespace quorvale::testing
