/*
 * Checks the one-line title and the share preview that are built from a recording folder on disk.
 * The fixture makes one empty recording folder under a temporary library, and each test fills it
 * before calling the code it checks. Two tests look at the title line alone. The others build
 * whole previews, once from a location resolved from disk and then from locations put together by
 * hand, so that a location can name a file that is not there.
 */
#include "storage/share_preview.hpp"

#include <gtest/gtest.h>

#include "storage/recording_title.hpp"
#include "support/m4a_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using records::RecordingType;
using testing::TempDir;
using testing::write_file;

// A real M4A of `units` access units of 1024 samples at 8000 Hz: 2400 units are 307.2 s.
void write_m4a(const fs::path& path, std::uint32_t units) {
    const auto bytes = testing::fake_m4a(units, 8000);
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

class SharePreviewTest : public ::testing::Test {
protected:
    // The body runs after dir_ is constructed, so folder() already has a real path here; write_m4a
    // and write_file then find the folder in place.
    SharePreviewTest() { fs::create_directories(folder()); }

    fs::path folder() const { return dir_ / "Library" / "Work" / "20250305-0907-2"; }
    RecordingLocation location(std::optional<RecordingType> kind) const {
        // Filled in by hand rather than by resolve_recording, so nothing on disk has been looked
        // at when a test starts from this.
        return {folder(), "Work", "20250305-0907-2", std::nullopt, std::nullopt, kind};
    }

    TempDir dir_;
};

TEST_F(SharePreviewTest, TitleLineHasKindDateAndLength) {
    struct Row {
        std::optional<RecordingType> kind;
        std::optional<std::uint32_t> units;  // none: no audio file
        std::string_view line;
    };
    // 28,200 units are 28,200 * 1024 / 8000 = 3609.6 s and give 1:00:09, so the fraction is
    // dropped, not rounded. An M4A of zero units still shows 00:00, while a missing file leaves
    // the length out.
    const Row rows[] = {
        {RecordingType::meeting, std::nullopt, "Meeting \u00B7 5 Mar 2025 09:07"},
        {std::nullopt, 2400, "5 Mar 2025 09:07 \u00B7 05:07"},
        {RecordingType::prompt, 0, "Prompt \u00B7 5 Mar 2025 09:07 \u00B7 00:00"},
        {RecordingType::brainstorm, 28'200, "Brainstorm \u00B7 5 Mar 2025 09:07 \u00B7 1:00:09"},
    };
    for (const Row& row : rows) {
        // The rows share one folder, so the audio of the row before has to go first. Removing a
        // file that is not there is no error.
        fs::remove(folder() / "audio.m4a");
        if (row.units) {
            write_m4a(folder() / "audio.m4a", *row.units);
        }
        EXPECT_EQ(recording_title(location(row.kind)), row.line) << row.line;
    }
}

TEST_F(SharePreviewTest, TitleLineLeavesOutAudioThatCannotBeMeasured) {
    write_file(folder() / "audio.m4a", "not an M4A file");
    EXPECT_EQ(recording_title(location(RecordingType::meeting)), "Meeting \u00B7 5 Mar 2025 09:07");
    fs::remove(folder() / "audio.m4a");
    // The text file is removed first because a folder cannot be created under a name in use.
    fs::create_directory(folder() / "audio.m4a");
    EXPECT_EQ(recording_title(location(std::nullopt)), "5 Mar 2025 09:07");
}

TEST_F(SharePreviewTest, ResolvedRecordingListsEveryPresentPart) {
    write_file(folder() / "pipeline.json",
               R"({"version":1,"kind":"meeting","stage":"done","errorCode":null,"errorMessage":null,)"
               R"("output":"summary.md","language":"en","updatedAt":"2025-03-05T09:10:00"})");
    write_file(folder() / "summary.md", "# Weekly sync\n\nNotes");
    write_file(folder() / "transcript.md", "# Transcript\n\nhello");
    write_m4a(folder() / "audio.m4a", 2400);
    write_file(folder() / "shot-00m05s.png", "png-bytes");
    write_file(folder() / "shot-00m07s.png", "second");
    fs::create_directory(folder() / "shot-00m08s.png");
    // The target is a good regular file, so this shot can only be left out for being a link.
    fs::create_symlink(folder() / "shot-00m05s.png", folder() / "shot-00m09s.png");
    // The offsets run 7, 6, 8, 9, 5 s, so a result sorted by time or by name would differ from the
    // list order expected below. No file is made for 00m06s.
    write_file(folder() / "screenshots.json",
               R"([{"file":"shot-00m07s.png","offsetMs":7000},{"file":"shot-00m06s.png","offsetMs":6000},)"
               R"({"file":"shot-00m08s.png","offsetMs":8000},{"file":"shot-00m09s.png","offsetMs":9000},)"
               R"({"file":"shot-00m05s.png","offsetMs":5000}])");

    // The project is given as "work" although the folder is "Work"; the preview name below still
    // has the folder's spelling.
    auto resolved = resolve_recording(dir_ / "Library", "work", "20250305-0907-2");
    ASSERT_TRUE(resolved);
    const records::SharePreview preview = build_share_preview(*resolved);

    // The title is the heading of "summary.md" without its marker.
    EXPECT_EQ(preview.title, "Weekly sync");
    EXPECT_EQ(preview.kind, RecordingType::meeting);
    EXPECT_EQ(preview.detail, "Meeting \u00B7 5 Mar 2025 09:07 \u00B7 05:07");
    // Project, date with dashes, time, the "-2" of the folder name, then the kind.
    EXPECT_EQ(preview.name, "Work-2025-03-05-0907-2-meeting");
    EXPECT_EQ(preview.output, (records::ShareFile{"summary.md", 20}));
    EXPECT_EQ(preview.transcript, (records::ShareFile{"transcript.md", 19}));
    ASSERT_TRUE(preview.audio);
    EXPECT_EQ(preview.audio->file, "audio.m4a");
    EXPECT_EQ(preview.audio->bytes, fs::file_size(folder() / "audio.m4a"));
    // The order of "screenshots.json"; a missing file, a folder and a link are left out.
    const std::vector<records::ShareShot> shots{
        {"shot-00m07s.png", 7000, 6, folder() / "shot-00m07s.png"},
        {"shot-00m05s.png", 5000, 9, folder() / "shot-00m05s.png"},
    };
    EXPECT_EQ(preview.shots, shots);
}

TEST_F(SharePreviewTest, MissingPartsAreLeftOutAndTitleFallsBack) {
    RecordingLocation gone = location(RecordingType::meeting);
    gone.output = "summary.md";  // named when resolved, removed since
    // An empty title counts as none and gets the same fallback as an unset one below.
    gone.title = "";
    fs::create_directory(folder() / "transcript.md");
    // The link's target is a valid M4A of 307.2 s, so a length in the detail line would show that
    // the link had been followed.
    write_m4a(dir_ / "elsewhere.m4a", 2400);
    fs::create_symlink(dir_ / "elsewhere.m4a", folder() / "audio.m4a");
    // The list names a shot that was never written, so the preview ends up with no shots.
    write_file(folder() / "screenshots.json", R"([{"file":"shot-00m05s.png","offsetMs":5000}])");

    const records::SharePreview preview = build_share_preview(gone);
    EXPECT_EQ(preview.title, "Untitled recording");
    EXPECT_EQ(preview.detail, "Meeting \u00B7 5 Mar 2025 09:07");
    EXPECT_FALSE(preview.output || preview.transcript || preview.audio);
    EXPECT_TRUE(preview.shots.empty());

    RecordingLocation untitled = location(std::nullopt);
    EXPECT_EQ(build_share_preview(untitled).title, "Untitled recording");
    // Without a kind the name ends in "recording" instead.
    EXPECT_EQ(build_share_preview(untitled).name, "Work-2025-03-05-0907-2-recording");
    EXPECT_EQ(build_share_preview(untitled).kind, std::nullopt);
}

}  // namespace
}  // namespace quorvale::storage
