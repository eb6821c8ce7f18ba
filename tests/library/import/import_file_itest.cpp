/*
 * Runs whole imports on real audio files: what ends up in the library folder, what is refused, and
 * what the probe says beforehand. Each test gets its own temporary directory that holds the
 * sources and, below it, the library root. Audio comes from fixtures made with external tools, and
 * without those tools the tests are skipped. Import and probe are given similar bad files, but
 * their order of checks, and some of their messages, differ.
 */
#include <gtest/gtest.h>

#include <regex>

#include "audio/chunk.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "library/import/import_dates.hpp"
#include "library/import/import_file.hpp"
#include "library/import/import_probe.hpp"
#include "storage/recording_files.hpp"
#include "support/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::import {
namespace {

namespace fs = std::filesystem;
using base::AppError;

// Members are initialised in the order they are declared, and `root_`, `sources_` and `fixtures_`
// are built from `dir_`, so it has to stay first. It is then also destroyed last.
class ImportFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on the
        // tools.
        if (!testing::AudioFixtures::tools_available()) {
            GTEST_SKIP() << "ffmpeg, sox and espeak-ng are needed (scripts/setup installs them)";
        }
        fs::create_directories(root_);
    }

    // The defaults stand for a user who fills in nothing: no title and an empty date, which leaves
    // the recording time to be taken from the file.
    base::Result<fs::path> import(const fs::path& path, std::optional<std::string> title = std::nullopt,
                                 std::string recorded_at = "", std::string project = "Acme") {
        return import_file(root_, project, {path, std::move(title), std::move(recorded_at)},
                           records::ImportSource::file, audio::encoder::aac_writer_open);
    }

    // A sparse file of that size under the name.
    fs::path sized(const std::string& name, std::uintmax_t size) {
        const fs::path path = sources_ / name;
        // resize_file works on an existing file, so an empty one is made first.
        testing::write_file(path, "");
        fs::resize_file(path, size);
        return path;
    }

    testing::TempDir dir_;
    fs::path root_ = dir_ / "library";
    fs::path sources_ = dir_.path();
    testing::AudioFixtures fixtures_{dir_.path()};
};

TEST_F(ImportFile, ConvertsAnMp3IntoTheMinuteItWasRecorded) {
    // The seconds in the date don't reach the folder name: 19:51:30 gives 20261115-1951.
    auto folder = import(fixtures_.mp3_stereo_44k(), "Team call", "2026-11-15 19:51:30");
    ASSERT_TRUE(folder) << folder.error().diagnostic();
    EXPECT_EQ(*folder, root_ / "Acme" / "20261115-1951");
    // The temporary name must be gone once the import has succeeded.
    EXPECT_FALSE(fs::exists(*folder / "audio.m4a.partial"));
    // The pipeline can cut what was written.
    auto chunks = audio::read_m4a(*folder / "audio.m4a", 120000, {});
    ASSERT_TRUE(chunks) << chunks.error().diagnostic();
    // The encoder adds its priming and padding blocks.
    EXPECT_NEAR(static_cast<double>(chunks->front().duration_ms), 1500, 120);

    // The match covers the whole file, so it also pins the order of the keys and the lack of a
    // final line break. `importedAt` comes from the clock, so only its shape can be checked;
    // unlike `recordedAt`, it has seconds.
    const std::string record = testing::read_file(*folder / "import.json");
    EXPECT_TRUE(std::regex_match(
        record, std::regex("\\{\n  \"source\": \"file\",\n  \"original\": \"stereo.mp3\",\n"
                           "  \"title\": \"Team call\",\n  \"recordedAt\": \"2026-11-15T19:51\",\n"
                           "  \"importedAt\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\"\n\\}")))
        << record;
    auto info = storage::read_import_info(*folder);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Team call");

    // The same minute again gets the next folder.
    auto second = import(fixtures_.mp3_stereo_44k(), std::nullopt, "2026-11-15T19:51");
    // 19:51 and the earlier 19:51:30 fall in the same minute, and the name is taken, so "-2" is
    // added and the first import stays untouched.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "20261115-1951-2");
}

TEST_F(ImportFile, CopiesAnM4aThePipelineCanCutByteForByteAtItsFileTime) {
    const fs::path source = fixtures_.aac_m4a();
    // At 30 hours back the file's date can't be today's, so a time taken from the clock would be
    // noticed.
    const auto when = std::chrono::file_clock::now() - std::chrono::hours(30);
    fs::last_write_time(source, when);
    auto folder = import(source);
    ASSERT_TRUE(folder) << folder.error().diagnostic();
    // Equal bytes show that the audio was not encoded again.
    EXPECT_EQ(testing::read_file(*folder / "audio.m4a"), testing::read_file(source));
    EXPECT_EQ(storage::read_import_info(*folder)->recordedAt, format_import_date(file_recorded_at(source)));
    // The line above uses the same function as the import, so both could be wrong together. This
    // one compares the date, the first ten characters, with the file time that was set.
    EXPECT_EQ(storage::read_import_info(*folder)->recordedAt.substr(0, 10),
              format_import_date(base::local_time_at(std::chrono::file_clock::to_sys(when))).substr(0, 10));
}

TEST_F(ImportFile, RefusesWhatCannotBeImportedAndLeavesNothingBehind) {
    // The folder and the link have audio extensions, and the link leads to a good MP3, so what
    // they are is the one reason to refuse them.
    fs::create_directories(sources_ / "folder.mp3");
    fs::create_symlink(fixtures_.mp3_stereo_44k(), sources_ / "link.mp3");
    testing::write_file(sources_ / "notes.txt", "text");
    struct Case {
        const char* name;
        fs::path path;
        const char* message;
    };
    // The limit is inclusive: 4294967296 bytes pass the size check and fail later because the
    // content isn't audio, while one byte more is refused for its size. For an empty file with a
    // foreign extension the size is reported, not the kind.
    const Case cases[] = {
        {"gone", sources_ / "gone.mp3", "The file is gone"},
        {"empty", sized("empty.mp3", 0), "The file is empty"},
        {"an empty file of another kind: the size comes first", sized("empty.txt", 0), "The file is empty"},
        {"a folder", sources_ / "folder.mp3", "Not a regular file"},
        {"a link", sources_ / "link.mp3", "Not a regular file"},
        {"one byte over 4 GiB", sized("huge.m4a", 4294967297), "The file is larger than 4 GB"},
        {"another kind", sources_ / "notes.txt", "Not an audio file Quorvale can import"},
        {"exactly 4 GiB passes the size check", sized("big.m4a", 4294967296),
         "Quorvale can't read this file"},
        {"text under an audio name", fixtures_.text_named_mp3(), "Quorvale can't read this file"},
        {"no audio", fixtures_.wav_without_audio(), "The file has no audio in it"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto folder = import(test.path, std::nullopt, "", "Fresh");
        ASSERT_FALSE(folder);
        // Both the kind and the message must match.
        EXPECT_EQ(folder.error(), AppError(AppError::Kind::ImportFailed, test.message));
        // A failed conversion in a project this call created takes the project folder with it.
        EXPECT_FALSE(fs::exists(root_ / "Fresh"));
    }
    // A project that was there before stays, with nothing added.
    fs::create_directories(root_ / "Acme");
    // Here the project exists before the failed import, so cleaning up has to stop at the
    // recording's own folder.
    EXPECT_FALSE(import(fixtures_.text_named_mp3()));
    EXPECT_TRUE(fs::is_empty(root_ / "Acme"));
    // The source is a good MP3, so the slash in the project name is the sole cause of the error.
    EXPECT_EQ(import(fixtures_.mp3_stereo_44k(), std::nullopt, "", "bad/name").error().kind(),
              AppError::Kind::InvalidProjectName);
}

TEST_F(ImportFile, TheProbeTellsWhatEachFileWouldBecome) {
    fs::create_directories(sources_ / "folder.mp3");
    struct Case {
        const char* name;
        fs::path path;
        std::optional<std::string> problem;
        std::optional<std::uint64_t> duration_ms;
    };
    // The probe judges less than an import does: the WAV with no samples has no problem here, just
    // no duration, yet an import refuses it. An empty text file is reported for its extension
    // here, but for its size by an import. A problem doesn't rule out a duration, as the video
    // shows.
    const Case cases[] = {
        {"an MP3", fixtures_.mp3_stereo_44k(), std::nullopt, 1500},
        {"an M4A, from its movie header", fixtures_.aac_m4a(), std::nullopt, 2000},
        {"FLAC", fixtures_.flac_96k(), std::nullopt, 1000},
        {"a header without samples is decodable", fixtures_.wav_without_audio(), std::nullopt, std::nullopt},
        {"text under an audio name", fixtures_.text_named_mp3(), "Quorvale can't read this file",
         std::nullopt},
        {"video only",
         fixtures_.ffmpeg("video.mp4",
                          {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=5:duration=1", "-c:v", "mpeg4"}),
         "The file has no audio track", 1000},
        {"gone", sources_ / "gone.mp3", "The file is gone", std::nullopt},
        {"a folder", sources_ / "folder.mp3", "Not a regular file", std::nullopt},
        {"an empty text file: the extension comes first", sized("empty.txt", 0),
         "Not an audio file Quorvale can import", std::nullopt},
        {"empty", sized("empty.m4a", 0), "The file is empty", std::nullopt},
        {"one byte over 4 GiB", sized("huge.mp3", 4294967297), "Larger than 4 GB", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The probe returns a candidate even for a missing file; what is wrong is told in
        // `problem`, not as an error.
        const records::ImportCandidate candidate = probe_import_file(test.path);
        EXPECT_EQ(candidate.path, test.path);
        EXPECT_EQ(candidate.file, test.path.filename().string());
        EXPECT_EQ(candidate.problem, test.problem);
        // Durations may be off by 60 ms because encoders pad the audio. Where none is expected,
        // the field must be absent and not zero.
        if (test.duration_ms) {
            ASSERT_TRUE(candidate.durationMs);
            EXPECT_NEAR(static_cast<double>(*candidate.durationMs), static_cast<double>(*test.duration_ms),
                        60);
        } else {
            EXPECT_EQ(candidate.durationMs, std::nullopt);
        }
        // Sixteen characters is the length of a date with hours and minutes, such as
        // 2026-11-15T19:51. It is filled in even when the file is gone.
        EXPECT_EQ(candidate.recordedAt.size(), 16U);
    }
    EXPECT_EQ(probe_import_file(sources_ / "gone.mp3").bytes, 0U);
    EXPECT_EQ(probe_import_file(fixtures_.aac_m4a()).bytes, fs::file_size(fixtures_.aac_m4a()));
    // Neither file is created here, so the title comes from the name alone. "Board meeting" is
    // kept, while a name like "New Recording 41" gives no title.
    EXPECT_EQ(probe_import_file(sources_ / "Board meeting.m4a").title, "Board meeting");
    EXPECT_EQ(probe_import_file(sources_ / "New Recording 41.m4a").title, std::nullopt);
}

}  // namespace
}  // namespace quorvale::library::import
