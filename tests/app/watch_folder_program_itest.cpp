// The watch folder in the running program: a file that settles in a project's subfolder becomes a
// recording of that project, and the original moves aside.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "storage/settings.hpp"
#include "support/audio_fixtures.hpp"
#include "support/child_process.hpp"
#include "support/desktop_session.hpp"
#include "support/m4a_files.hpp"
#include "support/fixtures.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits up to `limit` for the condition; answers whether it came true.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(limit);
    // The condition is tried before the clock is read, so it runs at least once even with a limit
    // of zero, and one that comes true during the last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(WatchFolderProgram, AFileSettledInTheWatchFolderIsImportedAndMovedAside) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    if (!testing::AudioFixtures::tools_available()) {
        GTEST_SKIP() << "ffmpeg, sox or espeak-ng is not installed";
    }
    fs::create_directories(session.home() / "fixtures");
    testing::AudioFixtures audio(session.home() / "fixtures");
    const fs::path documents = session.home() / "Documents";
    const fs::path watch = session.home() / "Watched";
    records::Settings settings = storage::default_settings(documents);
    settings.onboarded = true;
    settings.watchDir = watch;
    settings.watchOn = true;
    const fs::path settings_file = session.home() / "config" / "app.quorvale.desktop" / "settings.json";
    fs::create_directories(settings_file.parent_path());
    // The settings must be on disk before the program starts, because its command line carries
    // nothing but the program itself.
    testing::write_file(settings_file, storage::encode_settings_file(settings).value());
    fs::create_directories(settings.root / "Standups");
    // Just the watch folder itself is made here. Its Standups subfolder is left out, so that its
    // appearance later shows the program has read these settings and found the project.
    fs::create_directories(watch);

    auto program = testing::ChildProcess::start({QUORVALE_PROGRAM}, session.home() / "program.log");
    ASSERT_TRUE(program.has_value()) << program.error();
    // Start-up gives each project its subfolder in the watch folder.
    ASSERT_TRUE(eventually([&] { return fs::is_directory(watch / "Standups"); }, 30s))
        << testing::read_file(session.home() / "program.log");

    // The copy has to come after the wait above: copy_file does not create parent folders and
    // would throw if Standups were not there yet.
    fs::copy_file(audio.wav_speech_8k(), watch / "Standups" / "Monday call.wav");
    const fs::path moved = watch / "Imported" / "Standups" / "Monday call.wav";
    // The moved original is the signal that the import has ended. The checks below look once,
    // without waiting, so they rely on the recording being in place before the original moves.
    EXPECT_TRUE(eventually([&] { return fs::is_regular_file(moved); }, 60s))
        << testing::read_file(session.home() / "program.log");
    EXPECT_FALSE(fs::exists(watch / "Standups" / "Monday call.wav"));
    EXPECT_EQ(testing::recordings_with_audio(settings.root / "Standups").size(), 1u);
    // The import must also leave the program itself alive, which a finished move alone would not
    // show.
    EXPECT_TRUE(program->running());
    program->stop();
}

}  // namespace
}  // namespace quorvale::app
