// Signals that ask the program to end, on a desktop: the real shell and core under a private Xvfb,
// session bus and PulseAudio, with a recording running.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/app_commands.hpp"
#include "app/app_core.hpp"
#include "app/real_program.hpp"
#include "app/startup.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/desktop_session.hpp"
#include "support/ffprobe.hpp"
#include "support/pulse_daemon.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;

TEST(QuitSignal, QuitsAsTheTrayDoesAndTheRunningRecordingIsFinished) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    auto pulse = testing::PulseDaemon::start();
    if (!pulse) {
        GTEST_SKIP() << pulse.error();
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        RealProgram program(session.home(), {});
        const auto& probe = program.probe;
        AppRunParts& parts = program.parts;

        std::filesystem::path folder;
        double recorded_seconds = 0;
        std::jthread driver([&] {
            const platform::ShellHandle shell = probe->wait(testing::scaled(30s));
            if (!shell) {
                return;
            }
            auto core = shell->states().get<AppCore>();
            auto started = core->start_recording();
            if (!started) {
                ADD_FAILURE() << started.error().text_form();
                shell->exit(3);
                return;
            }
            folder = core->settings().root / *started->project / *started->dir;
            const auto deadline = std::chrono::steady_clock::now() + testing::scaled(20s);
            while (core->recording_status().elapsedMs < 2500 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            recorded_seconds = static_cast<double>(core->recording_status().elapsedMs) / 1000;
            // As a terminal's Ctrl+C, a logout or a service manager would.
            kill(getpid(), signal);
        });
        EXPECT_EQ(app_run(std::move(parts)), 0);
        driver.join();

        ASSERT_GE(recorded_seconds, 2.5);
        EXPECT_FALSE(std::filesystem::exists(folder / "audio.m4a.partial"));
        const auto probed = testing::ffprobe(folder / "audio.m4a");
        ASSERT_FALSE(probed.is_null()) << folder;
        const double seconds = std::stod(probed["format"]["duration"].get<std::string>());
        // The null devices give audio only while PulseAudio keeps them awake, so the file holds less than
        // the clock ran; what matters is that it is finished and whole.
        EXPECT_GT(seconds, 0.5);
        EXPECT_EQ(testing::ffmpeg_decode_errors(folder / "audio.m4a"), "");
        EXPECT_TRUE(std::filesystem::exists(folder / "pipeline.json"));
        EXPECT_FALSE(std::filesystem::exists(session.home() / "instance" / "instance.sock"));
        std::printf("signal %d: %.2f s recorded, %.2f s in the finished file\n", signal, recorded_seconds,
                    seconds);
    }
}

}  // namespace
}  // namespace quorvale::app
