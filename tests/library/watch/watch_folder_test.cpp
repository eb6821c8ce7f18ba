/*
 * Checks the file system side of the watch folder on real temporary folders: suggesting a place
 * for it, keeping a subfolder for each project, listing the files to import and moving imported
 * ones aside. The functions share only the folder layout, in which files at the top belong to
 * Inbox, files one level down to the project of that name, and finished files lie under Imported.
 * What must not be touched is checked along with what must change.
 */
#include "library/watch/watch_folder.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::library::watch {
namespace {

namespace fs = std::filesystem;

TEST(IcloudImportFolder, SuggestsTheFirstRealICloudDriveFolder) {
    testing::TempDir profile;
    EXPECT_EQ(icloud_import_folder(profile.path()), std::nullopt);

    fs::create_directories(profile / "elsewhere");
    fs::create_directories(profile / "Library" / "Mobile Documents");
    // A link in the place of the iCloud folder does not count, even though it leads to a real
    // folder.
    fs::create_directory_symlink(profile / "elsewhere",
                                 profile / "Library/Mobile Documents/com~apple~CloudDocs");
    EXPECT_EQ(icloud_import_folder(profile.path()), std::nullopt);

    fs::create_directories(profile / "iCloudDrive");
    EXPECT_EQ(icloud_import_folder(profile.path()), profile / "iCloudDrive" / "Quorvale Import");
    // The path is only a suggestion; asking for it creates nothing.
    EXPECT_FALSE(fs::exists(profile / "iCloudDrive" / "Quorvale Import"));

    // With a real folder in its place, the Library location wins over iCloudDrive, which still
    // exists.
    fs::remove(profile / "Library/Mobile Documents/com~apple~CloudDocs");
    fs::create_directories(profile / "Library/Mobile Documents/com~apple~CloudDocs");
    EXPECT_EQ(icloud_import_folder(profile.path()),
              profile / "Library/Mobile Documents/com~apple~CloudDocs" / "Quorvale Import");
}

TEST(CreateWatchProjectFolders, MakesOnlyTheMissingSubfolders) {
    testing::TempDir watch;
    // The name differs from the project's only in case. The file must survive as it is, and the
    // other projects are still handled.
    testing::write_file(watch / "acme", "a file named like the project");
    const std::vector<std::string> projects{"Acme", "Imported", "Inbox"};
    create_watch_project_folders(watch.path(), projects);
    EXPECT_TRUE(fs::is_directory(watch / "Inbox"));
    // Imported is reserved for finished files, so a project of that name gets no subfolder.
    EXPECT_FALSE(fs::exists(watch / "Imported"));
    EXPECT_TRUE(fs::is_regular_file(watch / "acme"));

    testing::TempDir other;
    // The watch folder itself is a link here, and nothing may be created in the folder it leads
    // to.
    fs::create_directory_symlink(other.path(), watch / "link");
    create_watch_project_folders(watch / "link", projects);
    EXPECT_TRUE(fs::is_empty(other.path()));
}

TEST(RenameOrCreateFolder, RenamesAnEmptySubfolderElseMakesTheNewOne) {
    testing::TempDir watch;
    fs::create_directories(watch / "Acme");
    // A file that is not audio does not keep the folder from counting as empty, and it moves along
    // with the rename.
    testing::write_file(watch / "Acme" / "notes.txt", "not audio");
    ASSERT_TRUE(rename_or_create_folder(watch.path(), "Acme", "Beta"));
    EXPECT_FALSE(fs::exists(watch / "Acme"));
    EXPECT_TRUE(fs::exists(watch / "Beta" / "notes.txt"));

    // Now a recording is waiting. It stays under the old project's name and Gamma is made beside
    // it, which still counts as success.
    testing::write_file(watch / "Beta" / "call.m4a", "waiting");
    ASSERT_TRUE(rename_or_create_folder(watch.path(), "Beta", "Gamma"));
    EXPECT_TRUE(fs::exists(watch / "Beta" / "call.m4a"));
    EXPECT_TRUE(fs::is_directory(watch / "Gamma"));

    // A new name that is taken is never replaced.
    fs::create_directories(watch / "Delta");
    // Both folders exist, so nothing is left to do: the call succeeds and the old folder keeps its
    // name.
    ASSERT_TRUE(rename_or_create_folder(watch.path(), "Gamma", "Delta"));
    EXPECT_TRUE(fs::is_directory(watch / "Gamma"));
}

TEST(ScanWatchFolder, PairsTheInboxFilesThenEachProjectSubfoldersFiles) {
    testing::TempDir watch;
    // The files are written out of order so that the sorting shows. Left out are the names
    // starting with a dot or "~$", the file two levels down, everything under Imported, and the
    // folders that start or end with a dot.
    for (const char* name : {"b.m4a", "a.mp3", ".hidden.mp3", "~$lock.wav", "zeta/z.wav", "acme/call.mp3",
                             "acme/deeper/lost.mp3", "Imported/Acme/old.mp3", ".cache/x.mp3",
                             "trailing./x.mp3", "Beta/notes.txt"}) {
        fs::create_directories((watch / name).parent_path());
        testing::write_file(watch / name, "x");
    }
    const WatchScan scan = scan_watch_folder(watch.path());
    const std::vector<WatchedFile> expected{{watch / "a.mp3", "Inbox"},
                                            {watch / "b.m4a", "Inbox"},
                                            {watch / "acme" / "call.mp3", "acme"},
                                            {watch / "zeta" / "z.wav", "zeta"}};
    // The top-level files come first as Inbox, then the subfolders' files, each group in order of
    // name.
    EXPECT_EQ(scan.files, expected);
    // Beta holds nothing to import but is still listed as a folder. It comes before "acme" because
    // capitals sort before small letters.
    EXPECT_EQ(scan.folders,
              (std::vector<fs::path>{watch.path(), watch / "Beta", watch / "acme", watch / "zeta"}));
}

TEST(MoveToImported, MovesUnderAFreeNameInTheProjectsFolder) {
    testing::TempDir watch;
    const fs::path target = watch / "Imported" / "Acme";
    // Each round writes the name it expects as the file's content, so reading it back shows that
    // the right file was moved. The number goes before the extension: "talk 2.mp3".
    for (const char* expected : {"talk.mp3", "talk 2.mp3", "talk 3.mp3"}) {
        testing::write_file(watch / "talk.mp3", expected);
        auto moved = move_to_imported(watch.path(), "Acme", watch / "talk.mp3");
        ASSERT_TRUE(moved) << moved.error().diagnostic();
        EXPECT_EQ(*moved, target / expected);
        EXPECT_EQ(testing::read_file(*moved), expected);
        EXPECT_FALSE(fs::exists(watch / "talk.mp3"));
    }
    // Without an extension the number goes at the end of the name.
    for (const char* expected : {"README", "README 2"}) {
        testing::write_file(watch / "README", "x");
        EXPECT_EQ(move_to_imported(watch.path(), "Acme", watch / "README"), target / expected);
    }
    EXPECT_FALSE(move_to_imported(watch.path(), "Acme", watch / "gone.mp3"));
    // A plain file blocks the project's folder under Imported, so the move fails and the recording
    // has to stay where it was.
    testing::write_file(watch / "Imported" / "Inbox", "a file where the folder would go");
    testing::write_file(watch / "x.mp3", "x");
    EXPECT_FALSE(move_to_imported(watch.path(), "Inbox", watch / "x.mp3"));
    EXPECT_TRUE(fs::exists(watch / "x.mp3"));
}

}  // namespace
}  // namespace quorvale::library::watch
