/*
 * Runs the watch worker over a real watch folder with the real import code, so that files are
 * encoded and written into a library on disk. Only the core is a fake: it supplies the settings
 * and passes each import request on to the project import. Every tick of the worker may find,
 * import and move files, and the notices it sends are collected as text in order. One good and one
 * empty recording show both outcomes side by side.
 */
#include <gtest/gtest.h>

#include "audio/encoder/aac_m4a_writer.hpp"
#include "fakes/fake_watch_core.hpp"
#include "library/import/project_import.hpp"
#include "library/watch/watch_worker.hpp"
#include "storage/recording_files.hpp"
#include "support/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::watch {
namespace {

namespace fs = std::filesystem;

TEST(WatchImport, ImportsThroughTheImportPathAndReportsAnEmptyFileOnce) {
    // The recording is made with outside tools, so the test is skipped, not failed, on a machine
    // without them.
    if (!testing::AudioFixtures::tools_available()) {
        GTEST_SKIP() << "ffmpeg, sox and espeak-ng are needed (scripts/setup installs them)";
    }
    testing::TempDir dir;
    const fs::path root = dir / "library";
    const fs::path watch = dir / "watch";
    fs::create_directories(watch / "Acme");
    // The library spells the project differently from the watch folder. The checks below show that
    // the library's spelling wins, both for the recording and for the folder under Imported.
    fs::create_directories(root / "ACME");
    testing::AudioFixtures fixtures(dir / "made");
    fs::create_directories(dir / "made");
    fs::copy_file(fixtures.mp3_stereo_44k(), watch / "Acme" / "Standup.mp3");
    testing::write_file(watch / "empty.m4a", "");

    auto core = std::make_shared<testing::FakeWatchCore>();
    core->current.watchDir = watch;
    core->current.watchOn = true;
    // The lambda holds `root` by reference. That works because the worker, declared later, is
    // destroyed before it.
    core->importer = [&](const records::ImportRequest& request, records::ImportSource source) {
        return import::import_into_project(root, request, source, audio::encoder::aac_writer_open, {});
    };
    std::vector<std::string> notices;
    WatchCallbacks callbacks;
    callbacks.notify = [&](const ImportNotice& notice) {
        const auto text = import_notification_text(notice);
        notices.push_back(text.title + ": " + text.body);
    };
    WatchWorker worker(std::nullopt, core, callbacks, std::nullopt);
    // The worker is driven by hand, so the test needs no waiting. Five ticks leave room for the
    // failed file to be tried again, and the exact list of notices below shows that it is not
    // reported twice.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(worker.tick());
    }

    // The empty file comes first because files at the top of the watch folder are taken before
    // those in project subfolders.
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "Recording found: Importing \u201cempty.m4a\u201d into Inbox",
                           "Could not import a recording: \u201cempty.m4a\u201d: The file is empty",
                           "Recording found: Importing \u201cStandup.mp3\u201d into Acme",
                       }));
    // The empty file stays where it was, and the Inbox project its import made is gone again.
    EXPECT_TRUE(fs::exists(watch / "empty.m4a"));
    EXPECT_FALSE(fs::exists(root / "Inbox"));
    // The recording went into the project as the library spells it, and its original aside.
    EXPECT_TRUE(fs::exists(watch / "Imported" / "ACME" / "Standup.mp3"));
    EXPECT_FALSE(fs::exists(watch / "Acme" / "Standup.mp3"));
    std::vector<fs::path> recordings;
    for (const auto& entry : fs::directory_iterator(root / "ACME")) {
        recordings.push_back(entry.path());
    }
    // A single entry in the project means that the repeated ticks did not import the recording
    // again.
    ASSERT_EQ(recordings.size(), 1U);
    EXPECT_TRUE(fs::exists(recordings[0] / "audio.m4a"));
    const auto info = storage::read_import_info(recordings[0]);
    ASSERT_TRUE(info);
    // The source and title are read back from disk: the recording is marked as coming from the
    // watch folder, and its title is the file name without the extension.
    EXPECT_EQ(info->source, records::ImportSource::watch);
    EXPECT_EQ(info->title, "Standup");
}

}  // namespace
}  // namespace quorvale::library::watch
