/*
 * Checks how given paths become import candidates. The extension check looks at the path text
 * alone, while listing a folder and collecting a mixed set of files and folders run against real
 * entries on disk. A file given directly is treated more loosely than one found in a folder. Each
 * disk test builds its own TempDir, so none depends on another.
 */
#include "library/import/import_files.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::library::import {
namespace {

namespace fs = std::filesystem;

TEST(ImportAudioExtension, TakesTheTwelveExtensionsInAnyCase) {
    struct Case {
        const char* path;
        std::optional<std::string> extension;
    };
    // A leading dot alone starts a hidden name, not an extension, so .mp3 gives nothing, while
    // ..mp3 has a second dot and gives mp3. The last path is split into two literals because \xff
    // would otherwise take the following 4a as more hex digits.
    const Case cases[] = {
        {"Talk.MP3", "mp3"},
        {"/a/b/rec.m4a", "m4a"},
        {"book.M4B", "m4b"},
        {"x.mp4", "mp4"},
        {"x.wav", "wav"},
        {"x.aif", "aif"},
        {"x.Caf", "caf"},
        {"x.ogg", "ogg"},
        {"x.oga", "oga"},
        {"x.aiff", "aiff"},
        {"x.AIFC", "aifc"},
        {"x.flac", "flac"},
        {"..mp3", "mp3"},
        {".mp3", std::nullopt},
        {"talk.mp3.txt", std::nullopt},
        {"mp3", std::nullopt},
        {"talk.", std::nullopt},
        {"talk.opus", std::nullopt},
        {"/a/b/", std::nullopt},
        {"..", std::nullopt},
        {"talk.m\xff"
         "4a",
         std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(import_audio_extension(test.path), test.extension) << test.path;
    }
}

TEST(ListAudioFiles, OffersOnlyVisibleAudioFilesDirectlyInsideSorted) {
    testing::TempDir dir;
    // Each of the last four names breaks one rule: leading dot, ~$ prefix, foreign extension,
    // invalid UTF-8.
    for (const char* name : {"b.mp3", "A.wav", "a.flac", ".x.mp3", "~$a.wav", "notes.txt", "bad\xff.mp3"}) {
        testing::write_file(dir / name, "x");
    }
    fs::create_directories(dir / "sub");
    testing::write_file(dir / "sub" / "inner.mp3", "x");
    fs::create_directories(dir / "folder.mp3");
    fs::create_symlink(dir / "b.mp3", dir / "link.mp3");
    // Upper case sorts first by byte value; an order blind to case would put a.flac before A.wav.
    const std::vector<fs::path> expected{dir / "A.wav", dir / "a.flac", dir / "b.mp3"};
    EXPECT_EQ(list_audio_files(dir.path()), expected);
    EXPECT_TRUE(list_audio_files(dir / "missing").empty());
}

TEST(CollectImportFiles, ExpandsFoldersKeepsOrderAndListsEachFileOnce) {
    testing::TempDir dir;
    fs::create_directories(dir / "drop");
    for (const char* name :
         {"drop/b.mp3", "drop/a.m4a", "drop/.hidden.mp3", "c.wav", ".direct.mp3", "x.txt", "memo"}) {
        testing::write_file(dir / name, "x");
    }
    fs::create_symlink(dir / "c.wav", dir / "link.wav");
    // The folder expands at its own place, sorted inside, so the later drop/b.mp3 and the second
    // c.wav add nothing: the first appearance fixes the position.
    const std::vector<fs::path> given{dir / "c.wav",       dir / "drop",     dir / "drop" / "b.mp3",
                                      dir / ".direct.mp3", dir / "x.txt",    dir / "memo",
                                      dir / "link.wav",    dir / "gone.mp3", dir / "c.wav"};
    // A file given directly is not held to the hidden-name rule, but to the extensions: a text file and a
    // name without extension are no candidates; a link and a missing path are skipped.
    const std::vector<fs::path> expected{dir / "c.wav", dir / "drop" / "a.m4a", dir / "drop" / "b.mp3",
                                         dir / ".direct.mp3"};
    EXPECT_EQ(collect_import_files(given), expected);
}

TEST(DisplayFileName, ReplacesBytesThatAreNotUtf8) {
    // 0xE9 opens a three-byte UTF-8 sequence, but a dot follows, so that one byte becomes U+FFFD,
    // written EF BF BD.
    EXPECT_EQ(display_file_name("/a/Caf\xe9.mp3"), "Caf\xef\xbf\xbd.mp3");
    EXPECT_EQ(display_file_name("/a/b/"), "");
    EXPECT_EQ(display_file_name("/a/.."), "");
}

}  // namespace
}  // namespace quorvale::library::import
