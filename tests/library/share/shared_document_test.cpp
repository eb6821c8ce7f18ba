/*
 * Builds a real recording folder on disk and checks what is gathered from it for sharing: title,
 * meta line, rewritten Markdown parts, screenshots and audio. The options choose the parts, and
 * the screenshot selection then decides which links survive in the Markdown. A document missing on
 * disk is skipped, whereas one that can't be read, or a page with nothing to show, is an error.
 */
#include "library/share/shared_document.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::library::share {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using testing::TempDir;
using testing::write_file;

class SharedRecording : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so tests may delete or overwrite these files
    // freely. The folder has to exist before the first file is written into it.
    void SetUp() override {
        folder_ = dir_ / "Team" / "20260305-0907";
        fs::create_directories(folder_);
        write_file(folder_ / "summary.md", "# Weekly\n\nshot-00m01s.png\n\n![shot-00m02s.png](shot-00m02s.png)\n");
        write_file(folder_ / "transcript.md", "# Transcript\n\nHello ![shot-00m03s.png](x) there\n");
        write_file(folder_ / "screenshots.json",
                   R"([{"file":"shot-00m01s.png","offsetMs":1000},{"file":"shot-00m02s.png","offsetMs":2000},)"
                   R"({"file":"shot-00m03s.png","offsetMs":3000}])");
        write_file(folder_ / "shot-00m01s.png", "png1");
        write_file(folder_ / "shot-00m02s.png", "png2");
        // The third is listed but its file is a link: it is not shared.
        fs::create_symlink(folder_ / "shot-00m01s.png", folder_ / "shot-00m03s.png");
        // The images and the audio hold placeholder text: the tests compare paths and presence,
        // not media content.
        write_file(folder_ / "audio.m4a", "m4a");
    }

    storage::RecordingLocation location() const {
        return {folder_, "Team", "20260305-0907", "Weekly", "summary.md", records::RecordingType::meeting};
    }

    // The shots argument has three meanings: nullopt shares every screenshot present, a list
    // shares those named, and an empty list shares none. Tests that want no screenshots must
    // therefore pass an empty vector rather than leave the argument out.
    static records::ShareOptions options(bool output, bool transcript, bool audio,
                                     std::optional<std::vector<std::string>> shots = std::nullopt,
                                     records::ShareFormat format = records::ShareFormat::zip) {
        return {"Team", "20260305-0907", format, output, transcript, audio, std::move(shots)};
    }

    TempDir dir_;
    fs::path folder_;
};

// Reduces the shots to their names in document order, so that one comparison checks both selection
// and order.
std::vector<std::string> files(const SharedDocument& document) {
    std::vector<std::string> names;
    for (const SharedShot& shot : document.shots) {
        names.push_back(shot.file);
    }
    return names;
}

TEST_F(SharedRecording, EveryPresentScreenshotWhenNoneAreNamed) {
    const auto document = share_document(location(), options(true, true, true));
    ASSERT_TRUE(document) << document.error().text_form();
    EXPECT_EQ(document->title, "Weekly");
    // The date comes from the folder name: 20260305-0907 reads as 5 Mar 2026 09:07.
    EXPECT_EQ(document->meta, "Team \u00B7 Meeting \u00B7 5 Mar 2026 09:07");
    EXPECT_EQ(files(*document), (std::vector<std::string>{"shot-00m01s.png", "shot-00m02s.png"}));
    EXPECT_EQ(document->shots[1].path, folder_ / "shot-00m02s.png");
    EXPECT_EQ(document->shots[1].offsetMs, 2000u);
    ASSERT_EQ(document->parts.size(), 2u);
    EXPECT_EQ(document->parts[0].name, "summary.md");
    EXPECT_EQ(document->parts[0].markdown,
              "# Weekly\n\n![shot-00m01s.png](shot-00m01s.png)\n\n![shot-00m02s.png](shot-00m02s.png)\n");
    EXPECT_EQ(document->parts[1].name, "transcript.md");
    // The third shot isn't shared, so its link is cut from the middle of the sentence and the
    // spaces on both sides of it remain.
    EXPECT_EQ(document->parts[1].markdown, "# Transcript\n\nHello  there\n");
    EXPECT_EQ(document->audio, folder_ / "audio.m4a");
}

TEST_F(SharedRecording, NamedScreenshotsOnlyAndAnEmptyListSharesNone) {
    // other.png isn't in the recording's list; an unknown name is passed over without failing the
    // share.
    const auto some = share_document(location(), options(true, false, false, {{"shot-00m02s.png", "other.png"}}));
    ASSERT_TRUE(some);
    EXPECT_EQ(files(*some), std::vector<std::string>{"shot-00m02s.png"});
    EXPECT_EQ(some->parts[0].markdown, "# Weekly\n\n![shot-00m02s.png](shot-00m02s.png)\n");

    const auto none = share_document(location(), options(true, false, false, std::vector<std::string>{}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->shots.empty());
    // Both screenshot lines go, which leaves two blank lines after the heading, and these are
    // squeezed into one.
    EXPECT_EQ(none->parts[0].markdown, "# Weekly\n\n");
    EXPECT_EQ(none->audio, std::nullopt);
}

TEST_F(SharedRecording, AudioAloneIsAPackageButNotAPage) {
    const auto zip = share_document(location(), options(false, false, true, std::vector<std::string>{}));
    ASSERT_TRUE(zip);
    EXPECT_TRUE(zip->parts.empty());
    EXPECT_EQ(zip->audio, folder_ / "audio.m4a");

    // The same choice that makes a valid zip fails as a page, because audio isn't something the
    // page can show.
    const auto page = share_document(
        location(), options(false, false, true, std::vector<std::string>{}, records::ShareFormat::html));
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), AppError(AppError::Kind::Io, "Choose at least one part to share"));
}

TEST_F(SharedRecording, MissingDocumentsAreLeftOutAndUnreadableOnesFail) {
    fs::remove(folder_ / "summary.md");
    fs::remove(folder_ / "transcript.md");
    auto untitled = location();
    untitled.title = "";
    // Both documents are asked for but gone from disk. The two screenshots still give the share
    // some content, so it succeeds, and the empty title gets its fallback.
    const auto shots_only = share_document(untitled, options(true, true, false));
    ASSERT_TRUE(shots_only);
    EXPECT_TRUE(shots_only->parts.empty());
    EXPECT_EQ(shots_only->title, "Untitled recording");

    // The byte FF can't occur in UTF-8, so the file exists but isn't text. That has to fail rather
    // than count as a missing document.
    write_file(folder_ / "transcript.md", "\xFF not text");
    const auto broken = share_document(location(), options(false, true, false, std::vector<std::string>{}));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace quorvale::library::share
