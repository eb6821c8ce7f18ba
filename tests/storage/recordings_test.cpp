#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/documents.hpp"
#include "storage/file_access.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/recording_files.hpp"
#include "storage/recording_list.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using records::RecordingType;
using testing::TempDir;
using testing::write_file;

std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// An M4A whose movie header says 48000 Hz and 307 s.
std::string small_m4a() {
    const std::string mvhd_payload =
        std::string(4, '\0') + be32(0) + be32(0) + be32(48000) + be32(48000 * 307) + std::string(80, '\0');
    const std::string mvhd = be32(8 + mvhd_payload.size()) + "mvhd" + mvhd_payload;
    return be32(16) + std::string("ftypM4A \0\0\0\0", 12) + be32(8 + mvhd.size()) + "moov" + mvhd + be32(10) +
           "mdatxx";
}

std::string state_json(std::string_view kind, std::string_view stage, std::string_view output = "null") {
    return fmt::format(R"({{"version":1,"kind":"{}","stage":"{}","errorCode":null,"errorMessage":null,)"
                       R"("output":{},"language":"en","updatedAt":"2025-03-05T09:10:00"}})",
                       kind, stage, output);
}

class Recordings : public ::testing::Test {
protected:
    fs::path root() const { return dir_ / "Library"; }
    fs::path recording(const std::string& name, const std::string& project = "Work") const {
        const fs::path path = root() / project / name;
        fs::create_directories(path);
        return path;
    }

    TempDir dir_;
};

TEST_F(Recordings, ListingFillsEveryFieldAndOrdersNewestFirst) {
    const fs::path full = recording("20250305-0907-2");
    write_file(full / "audio.m4a", small_m4a());
    write_file(full / "pipeline.json", state_json("meeting", "done", "\"summary.md\""));
    write_file(full / "summary.md", "# Weekly sync\n\nNotes");
    write_file(full / "transcript.md", "# Transcript\n\nhello");
    write_file(full / "shot-00m05s.png", "png");
    write_file(full / "screenshots.json",
               R"([{"file":"shot-00m05s.png","offsetMs":5000},{"file":"shot-00m09s.png","offsetMs":9000},)"
               R"({"file":"../shot-00m01s.png","offsetMs":1000}])");
    write_file(root() / "Work" / "shot-00m01s.png", "outside the recording");
    write_file(full / "archive.json", "{}");
    recording("20250305-0907");
    recording("20250305-0907-3");

    auto entries = scan_recordings(root(), "Work");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].folder, "20250305-0907-3");
    EXPECT_EQ((*entries)[2].folder, "20250305-0907");

    const records::RecordingEntry& entry = (*entries)[1];
    EXPECT_EQ(entry.folder, "20250305-0907-2");
    EXPECT_EQ(entry.path, full);
    EXPECT_EQ(entry.audioBytes, small_m4a().size());
    EXPECT_EQ(entry.durationMs, 307'000u);
    EXPECT_EQ(entry.stage, records::PipelineStage::done);
    EXPECT_EQ(entry.kind, RecordingType::meeting);
    EXPECT_EQ(entry.output, "summary.md");
    EXPECT_EQ(entry.language, "en");
    EXPECT_EQ(entry.screenshots, 1u);  // a missing file and a name leaving the folder do not count
    EXPECT_TRUE(entry.hasTranscript);
    EXPECT_TRUE(entry.hasOutput);
    EXPECT_EQ(entry.title, "Weekly sync");
    EXPECT_TRUE(entry.archived);
    EXPECT_FALSE(entry.imported);

    const records::RecordingEntry& bare = (*entries)[0];
    EXPECT_FALSE(bare.audioBytes || bare.durationMs || bare.stage || bare.title);
    EXPECT_FALSE(bare.hasOutput || bare.hasTranscript || bare.archived);
}

TEST_F(Recordings, DamagedStateLeavesItsFieldsAbsent) {
    const fs::path folder = recording("20250305-0907");
    write_file(folder / "pipeline.json", "{\"version\":1,");
    write_file(folder / "prompt.md", "Write a haiku");
    write_file(folder / "import.json", R"({"source":"watch","original":"a.mp3","title":" Board call ",)"
                                       R"("recordedAt":"2025-03-05T09:07","importedAt":"2025-03-06T10:00"})");
    auto entries = scan_recordings(root(), "Work");
    ASSERT_TRUE(entries);
    const records::RecordingEntry& entry = entries->front();
    EXPECT_FALSE(entry.stage || entry.kind || entry.output || entry.language || entry.errorCode);
    EXPECT_TRUE(entry.hasOutput);
    ASSERT_TRUE(entry.imported);
    EXPECT_EQ(entry.imported->source, records::ImportSource::watch);
    EXPECT_EQ(entry.title, " Board call ");  // the import's title, as it stands
}

TEST_F(Recordings, OutputNamedByTheStateMustStayInTheFolder) {
    const fs::path folder = recording("20250305-0907");
    write_file(folder / "pipeline.json", state_json("meeting", "done", "\"../outside.md\""));
    write_file(root() / "Work" / "outside.md", "x");
    write_file(folder / "summary.md", "x");
    auto entries = scan_recordings(root(), "Work");
    ASSERT_TRUE(entries);
    EXPECT_FALSE(entries->front().hasOutput);
}

TEST_F(Recordings, ScreenshotListIsCappedAndNamesAreChecked) {
    const fs::path folder = recording("20250305-0907");
    write_file(
        folder / "screenshots.json",
        R"([{"file":"shot-00m05s.png","offsetMs":5000},{"file":"/etc/passwd","offsetMs":1},)"
        R"({"file":"Shot-00m06s.png","offsetMs":6000},{"file":"shot-1h02m03s-2.png","offsetMs":3723000}])");
    const auto shots = read_screenshots(folder);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].file, "shot-00m05s.png");
    EXPECT_EQ(shots[1].file, "shot-1h02m03s-2.png");

    std::string big = R"([{"file":"shot-00m05s.png","offsetMs":5000}])";
    big += std::string(screenshots_cap + 1 - big.size(), ' ');
    write_file(folder / "screenshots.json", big);
    EXPECT_TRUE(read_screenshots(folder).empty());
}

TEST_F(Recordings, LinksAndNonRecordingsAreNotListed) {
    recording("20250305-0907");
    fs::create_directory_symlink(root() / "Work" / "20250305-0907", root() / "Work" / "20250305-0908");
    write_file(root() / "Work" / "20250305-0909", "");
    auto entries = scan_recordings(root(), "Work");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);

    fs::create_directory_symlink(root() / "Work", root() / "Linked");
    EXPECT_TRUE(scan_recordings(root(), "Linked")->empty());
    EXPECT_TRUE(scan_recordings(root(), "Missing")->empty());
    EXPECT_EQ(scan_recordings(root(), "a/b").error().code(), "invalid_project_name");
}

TEST_F(Recordings, TitleFromTheTranscriptWithoutState) {
    const fs::path folder = recording("20250305-0907");
    write_file(folder / "transcript.md", "# Transcript\n\n**Alice:** Good morning\n");
    EXPECT_EQ(document_title(folder, std::nullopt), "Alice: Good morning");
    write_file(folder / "transcript.md", "# Transcript\n\n\xFF ok\n");
    EXPECT_EQ(document_title(folder, std::nullopt), "\xEF\xBF\xBD ok");
}

TEST_F(Recordings, ResolveIgnoresProjectCaseAndFindsTheDocument) {
    const fs::path prompt = recording("20250305-0907");
    write_file(prompt / "prompt.md", "Draft an email\n");
    auto location = resolve_recording(root(), "WORK", "20250305-0907");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->project, "Work");
    EXPECT_EQ(location->path, prompt);
    EXPECT_EQ(location->output, "prompt.md");
    EXPECT_EQ(location->kind, RecordingType::prompt);
    EXPECT_EQ(location->title, std::nullopt);  // without state the document gives no title

    write_file(prompt / "pipeline.json", state_json("prompt", "done"));
    location = resolve_recording(root(), "Work", "20250305-0907");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->title, "Draft an email");

    EXPECT_EQ(resolve_recording(root(), "Work", "notes").error(),
              AppError(AppError::Kind::RecordingNotFound));
    EXPECT_EQ(resolve_recording(root(), "Work", "20250305-0908").error(),
              AppError(AppError::Kind::RecordingNotFound));
    EXPECT_EQ(resolve_recording("relative", "Work", "20250305-0907").error(),
              AppError(AppError::Kind::InvalidRoot, "The root folder must be an absolute path"));
    EXPECT_EQ(resolve_recording(root(), "Other", "20250305-0907").error().code(), "project_not_found");
}

TEST_F(Recordings, ReadingDocuments) {
    const fs::path folder = recording("20250305-0907");
    write_file(folder / "summary.md", "the summary");
    EXPECT_EQ(read_recording_doc(root(), "Work", "20250305-0907", records::DocKind::output).error(),
              AppError(AppError::Kind::DocumentNotFound, "output"));
    EXPECT_EQ(read_recording_doc(root(), "Work", "20250305-0907", records::DocKind::transcript).error(),
              AppError(AppError::Kind::DocumentNotFound, "transcript.md"));

    write_file(folder / "pipeline.json", state_json("brainstorm", "done"));
    auto doc = read_recording_doc(root(), "Work", "20250305-0907", records::DocKind::output);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->file, "summary.md");
    EXPECT_EQ(doc->path, folder / "summary.md");
    EXPECT_EQ(doc->content, "the summary");

    write_file(folder / "transcript.md", "caf\xC3");
    EXPECT_EQ(read_recording_doc(root(), "Work", "20250305-0907", records::DocKind::transcript).error(),
              base::io_error("invalid UTF-8"));
    write_file(folder / "transcript.md", std::string(document_cap + 1, 'a'));
    EXPECT_EQ(read_recording_doc(root(), "Work", "20250305-0907", records::DocKind::transcript).error(),
              base::io_refused(base::IoRefusal::TooLarge));
    fs::remove(folder / "transcript.md");
    fs::create_symlink(folder / "summary.md", folder / "transcript.md");
    EXPECT_EQ(read_recording_doc(root(), "Work", "20250305-0907", records::DocKind::transcript).error(),
              base::io_refused(base::IoRefusal::NotRegular));

    EXPECT_EQ(read_recording_doc(root(), "Work", "bad", records::DocKind::output).error(),
              AppError(AppError::Kind::RecordingNotFound));
    EXPECT_EQ(read_recording_doc(root(), "work", "20250305-0907", records::DocKind::output).error(),
              AppError(AppError::Kind::RecordingNotFound));  // the project is used as given
    EXPECT_EQ(read_recording_doc("rel", "Work", "20250305-0907", records::DocKind::output).error().code(),
              "invalid_root");
}

TEST_F(Recordings, ReadingTextsOfAResolvedRecording) {
    const fs::path folder = recording("20250305-0907");
    auto location = resolve_recording(root(), "Work", "20250305-0907");
    ASSERT_TRUE(location);
    auto none = read_transcript_text(*location);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    write_file(folder / "transcript.md", "words");
    auto words = read_transcript_text(*location);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, "words");
    EXPECT_EQ(read_recording_text(*location, "summary.md").error(),
              AppError(AppError::Kind::DocumentNotFound, "summary.md"));
    EXPECT_EQ(read_recording_text(*location, "../x").error().code(), "io_error");
    fs::remove_all(folder);
    EXPECT_EQ(read_recording_text(*location, "transcript.md").error(),
              AppError(AppError::Kind::RecordingNotFound));
}

TEST_F(Recordings, LatestKindComesFromTheNewestReadableState) {
    write_file(recording("20250305-0907") / "pipeline.json", state_json("brainstorm", "done"));
    write_file(recording("20250305-0907-2") / "pipeline.json", state_json("prompt", "failed"));
    write_file(recording("20250306-1000") / "pipeline.json", "damaged");
    recording("20250307-1000");
    EXPECT_EQ(latest_recording_kind(root(), "Work"), RecordingType::prompt);

    recording("20250305-0907", "Empty");
    EXPECT_EQ(latest_recording_kind(root(), "Empty"), std::nullopt);
    EXPECT_EQ(latest_recording_kind(root(), "con"), std::nullopt);
    fs::create_directory_symlink(root() / "Work", root() / "Linked");
    EXPECT_EQ(latest_recording_kind(root(), "Linked"), std::nullopt);
}

TEST_F(Recordings, FirstKindFollowsTheGivenOrder) {
    write_file(recording("20250305-0907") / "pipeline.json", state_json("brainstorm", "done"));
    write_file(recording("20250306-1000") / "pipeline.json", state_json("prompt", "done"));
    recording("20250307-1000");
    const auto folder = [&](const std::string& name) {
        return RecordingFolder{name, root() / "Work" / name, *parse_recording_folder_name(name)};
    };
    const std::vector<RecordingFolder> oldest_first{folder("20250307-1000"), folder("20250305-0907"),
                                                    folder("20250306-1000")};
    EXPECT_EQ(first_recording_kind(oldest_first), RecordingType::brainstorm);
    EXPECT_EQ(first_recording_kind(std::span(oldest_first).first(1)), std::nullopt);
}

}  // namespace
}  // namespace quorvale::storage
