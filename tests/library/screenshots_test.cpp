/*
 * Covers a recording's screenshot list and the Markdown made from it. Entries are appended to
 * screenshots.json in offset order, read back leniently, and matched with the picture files really
 * present. The resulting shots are then linked into transcripts and documents, either between
 * chunks or at the end. Reading treats a bad list as empty, but appending refuses it, because
 * writing a new list over it would lose the old entries.
 */
#include "library/screenshots.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "json/json.hpp"
#include "library/screenshot_markdown.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(ScreenshotList, AppendKeepsOffsetOrderAndTheFileForm) {
    TempDir dir;
    ASSERT_TRUE(append_screenshot_entry(dir.path(), {"shot-00m03s.png", 3000}).has_value());
    ASSERT_TRUE(append_screenshot_entry(dir.path(), {"shot-00m01s.png", 1000}).has_value());
    ASSERT_TRUE(append_screenshot_entry(dir.path(), {"shot-00m02s.png", 2000}).has_value());
    // This offset equals that of the entry before it; equal offsets keep the order in which they
    // were added, so the -2 file comes second.
    ASSERT_TRUE(append_screenshot_entry(dir.path(), {"shot-00m02s-2.png", 2000}).has_value());
    EXPECT_EQ(read_file(dir / "screenshots.json"),
              "[\n"
              "  {\n    \"file\": \"shot-00m01s.png\",\n    \"offsetMs\": 1000\n  },\n"
              "  {\n    \"file\": \"shot-00m02s.png\",\n    \"offsetMs\": 2000\n  },\n"
              "  {\n    \"file\": \"shot-00m02s-2.png\",\n    \"offsetMs\": 2000\n  },\n"
              "  {\n    \"file\": \"shot-00m03s.png\",\n    \"offsetMs\": 3000\n  }\n"
              "]");
}

TEST(ScreenshotList, ReadingNeverFailsAndDropsNamesThatLeaveTheFolder) {
    TempDir dir;
    EXPECT_TRUE(read_screenshots(dir.path()).empty());
    write_file(dir / "screenshots.json", "not json");
    EXPECT_TRUE(read_screenshots(dir.path()).empty());
    // Only the entries with a path in their name are dropped; the good one between them survives.
    write_file(dir / "screenshots.json",
               R"([{"file":"../../etc/passwd","offsetMs":1},{"file":"shot-00m05s.png","offsetMs":5000},)"
               R"({"file":"/tmp/shot-00m05s.png","offsetMs":2}])");
    EXPECT_EQ(read_screenshots(dir.path()), (std::vector<Shot>{{"shot-00m05s.png", 5000}}));
    // The brackets around 1 MiB of spaces put the file two bytes over the limit.
    write_file(dir / "screenshots.json", "[" + std::string(1024 * 1024, ' ') + "]");  // over the 1 MiB cap
    EXPECT_TRUE(read_screenshots(dir.path()).empty());
}

TEST(ScreenshotList, AListThatCannotBeReadIsNeverWrittenOver) {
    TempDir dir;
    const fs::path list = dir / "screenshots.json";
    struct Case {
        std::string name;
        std::function<void()> make;
    };
    // Each case puts something different at the list's path. The linked file holds a valid empty
    // list, so it is the link itself that must be refused.
    const Case cases[] = {
        {"damaged", [&] { write_file(list, R"([{"file":"shot-00m01s.png",)"); }},
        {"too large", [&] { write_file(list, "[" + std::string(1024 * 1024, ' ') + "]"); }},
        {"a link",
         [&] {
             write_file(dir / "elsewhere.json", "[]");
             fs::create_symlink(dir / "elsewhere.json", list);
         }},
        {"a folder", [&] { fs::create_directory(list); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Clears what the previous case left. For a link this removes the link and not its target,
        // which the check after the loop still needs.
        fs::remove_all(list);
        each.make();
        // symlink_status does not follow links, so a link replaced by a regular file would show up
        // as a changed type.
        const auto before = fs::symlink_status(list).type();
        // Content is kept for regular files only; for the link and the folder the type comparison
        // has to do, and the content check is skipped.
        const std::string content = fs::is_regular_file(fs::symlink_status(list)) ? read_file(list) : "";
        auto appended = append_screenshot_entry(dir.path(), {"shot-00m09s.png", 9000});
        ASSERT_FALSE(appended);
        EXPECT_TRUE(appended.error().message().starts_with("screenshots.json can't be read ("))
            << appended.error().message();
        EXPECT_EQ(fs::symlink_status(list).type(), before);
        if (!content.empty()) {
            EXPECT_EQ(read_file(list), content);
        }
    }
    EXPECT_EQ(read_file(dir / "elsewhere.json"), "[]");
}

TEST(ScreenshotList, AListLongerThanTheSmallFileCapIsReadAndAppendedToWhole) {
    TempDir dir;
    std::vector<Shot> shots;
    // One shot per second: number 1499 is shot-24m59s.png, so the one appended below at 1500000
    // ms, 25m00s, continues the series.
    for (int i = 0; i < 1500; ++i) {
        shots.push_back(
            {fmt::format("shot-{:02}m{:02}s.png", i / 60, i % 60), static_cast<std::uint64_t>(i) * 1000});
    }
    write_file(dir / "screenshots.json", json::to_indented(shots).value());
    // Guards the premise: were the file not above 64 KiB, the reads below would prove nothing
    // about the larger cap.
    ASSERT_GT(fs::file_size(dir / "screenshots.json"), 64u * 1024);
    EXPECT_EQ(read_screenshots(dir.path()).size(), 1500u);
    ASSERT_TRUE(append_screenshot_entry(dir.path(), {"shot-25m00s.png", 1500000}));
    EXPECT_EQ(read_screenshots(dir.path()).size(), 1501u);
}

TEST(ScreenshotList, OnlyShotsPresentAsPlainFilesAreListed) {
    TempDir dir;
    write_file(dir / "screenshots.json",
               R"([{"file":"shot-00m01s.png","offsetMs":1000},{"file":"shot-00m02s.png","offsetMs":2000},)"
               R"({"file":"shot-00m03s.png","offsetMs":3000}])");
    // Of the three listed shots the first is a real file, the second has no file and the third is
    // a link to the first, so one remains.
    write_file(dir / "shot-00m01s.png", "png");
    fs::create_symlink(dir / "shot-00m01s.png", dir / "shot-00m03s.png");
    const auto files = recording_screenshots(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].file, "shot-00m01s.png");
    EXPECT_EQ(files[0].path, dir / "shot-00m01s.png");
    EXPECT_EQ(files[0].offsetMs, 1000u);
}

ShotFile shot(std::string name, std::uint64_t offset_ms, fs::path dir = "/r") {
    // The path must be built before name is moved into the result.
    fs::path path = dir / name;
    return {std::move(name), std::move(path), offset_ms};
}

TEST(ScreenshotMarkdown, LinksByNameOrEncodedPath) {
    EXPECT_EQ(screenshot_markdown_link(shot("shot-03m07s.png", 187000), ScreenshotLinks::name),
              "![shot-03m07s.png](shot-03m07s.png)");
    // The target stands in angle brackets, so a raw <, > or line break would end it early and is
    // percent-encoded. The percent sign is encoded too: a folder really named c%3C becomes c%253C
    // and cannot be confused with an encoded <.
    EXPECT_EQ(
        screenshot_markdown_link(shot("shot-03m07s.png", 187000, "/a<b>/c%3C\nd"), ScreenshotLinks::path),
        "![shot-03m07s.png](</a%3Cb%3E/c%253C%0Ad/shot-03m07s.png>)");
    EXPECT_EQ(
        screenshot_links({shot("shot-00m01s.png", 1), shot("shot-00m02s.png", 2)}, ScreenshotLinks::name),
        "![shot-00m01s.png](shot-00m01s.png)\n\n![shot-00m02s.png](shot-00m02s.png)");
}

TEST(ScreenshotMarkdown, InlinePlacementPutsShotsBeforeTheirChunk) {
    const auto link = [](std::string_view name) { return fmt::format("![{0}]({0})", name); };
    // A shot goes before the first chunk that starts no earlier than it: offset 0 before the chunk
    // at 0, offset 150000 before the one at 240000, although it was taken during the second chunk.
    // Chunk texts are trimmed, and blank lines separate the parts.
    EXPECT_EQ(insert_screenshots_inline({0, 120000, 240000}, {" one ", "two", "three"},
                                        {shot("shot-00m00s.png", 0), shot("shot-02m30s.png", 150000)},
                                        ScreenshotLinks::name),
              link("shot-00m00s.png") + "\n\none\n\ntwo\n\n" + link("shot-02m30s.png") + "\n\nthree\n");
    // Nine hours lie after every chunk start, so the shot goes to the end. The blank second chunk
    // leaves no gap.
    EXPECT_EQ(insert_screenshots_inline({0, 120000}, {"one", " "}, {shot("shot-9h00m00s.png", 32400000)},
                                        ScreenshotLinks::name),
              "one\n\n" + link("shot-9h00m00s.png") + "\n");
    // Without shots no final newline is added.
    EXPECT_EQ(insert_screenshots_inline({0}, {"one"}, {}, ScreenshotLinks::name), "one");
}

TEST(ScreenshotMarkdown, EndPlacementAndTheDocumentSection) {
    const std::vector<ShotFile> shots = {shot("shot-00m01s.png", 1000), shot("shot-00m02s.png", 2000)};
    const std::string links = screenshot_links(shots, ScreenshotLinks::name);
    // Without shots the text comes back untouched, trailing space included; with shots the
    // trailing whitespace is replaced by one blank line.
    EXPECT_EQ(append_screenshots_to_transcript("text \n", {}, ScreenshotLinks::name), "text \n");
    EXPECT_EQ(append_screenshots_to_transcript("text \n", shots, ScreenshotLinks::name),
              "text\n\n" + links + "\n");
    EXPECT_EQ(append_screenshots_to_transcript(" \n", shots, ScreenshotLinks::name), links + "\n");

    // A shot counts as placed when its name is already used in an image link, even one with a
    // different target. So only the second shot is added under the heading.
    const std::string placed = "Intro\n![shot-00m01s.png](elsewhere)\n";
    EXPECT_EQ(
        append_screenshots_to_output(placed, shots, ScreenshotLinks::name),
        "Intro\n![shot-00m01s.png](elsewhere)\n\n## Screenshots\n\n![shot-00m02s.png](shot-00m02s.png)\n");
    EXPECT_EQ(append_screenshots_to_output("doc", {shots[0]}, ScreenshotLinks::name),
              "doc\n\n## Screenshots\n\n![shot-00m01s.png](shot-00m01s.png)\n");
    // With every shot placed there is no heading and no added newline.
    EXPECT_EQ(append_screenshots_to_output("![shot-00m01s.png](x)", {shots[0]}, ScreenshotLinks::name),
              "![shot-00m01s.png](x)");
}

TEST(ScreenshotMarkdown, NoSpeechTestAndDocument) {
    struct Row {
        std::string_view transcript;
        bool no_speech;
    };
    // Links to shots, and even a bare shot name, do not count as speech, but any other word beside
    // them does. A picture whose name is not of the shot form is content as well.
    const Row rows[] = {
        {"", true},
        {" \n\n\t", true},
        {"\n![shot-00m05s.png](shot-00m05s.png)\n\n", true},
        {"![shot-00m05s.png](</r/shot-00m05s.png>)", true},
        {"shot-00m05s.png", true},
        {"![shot-00m05s.png](shot-00m05s.png) word", false},
        {"![shot-00m05s.png](shot-00m05s.png)\nword", false},
        {"![photo.png](photo.png)", false},
        {"hello", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(is_no_speech(row.transcript), row.no_speech) << row.transcript;
    }
    EXPECT_EQ(no_speech_document({}, ScreenshotLinks::name),
              "# No speech recorded\n\nThis recording has no speech to summarize.\n");
    // The shots follow under the same heading that append_screenshots_to_output uses, so a silent
    // recording still shows its pictures.
    EXPECT_EQ(no_speech_document({shot("shot-00m01s.png", 1000)}, ScreenshotLinks::name),
              "# No speech recorded\n\nThis recording has no speech to summarize.\n\n## Screenshots\n\n"
              "![shot-00m01s.png](shot-00m01s.png)\n");
}

}  // namespace
}  // namespace quorvale::library
