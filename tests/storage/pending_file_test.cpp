/*
 * Checks how a file is written under a temporary name and then put in place, so that readers see
 * the old content or the complete new one. A PendingFile takes over an opened folder, collects
 * writes, and ends through replace, add_as or keep; dropped before that, it removes what it wrote.
 * The tests list the folder afterwards to catch leftovers. open_folder, which supplies the folder,
 * is checked for how it treats links.
 */
#include "storage/pending_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Passes on the error when the folder cannot be opened; otherwise the opened folder moves into the
// PendingFile. The false means that a link in place of the folder is refused.
base::Result<PendingFile> start_in(const fs::path& folder, const std::string& temp_name) {
    auto opened = open_folder(folder, false);
    if (!opened) {
        return base::fail(opened.error());
    }
    return PendingFile::start(std::move(*opened), temp_name, 0644);
}

TEST(PendingFile, ShowsUnderItsNameOnlyOncePutInPlace) {
    TempDir dir;
    write_file(dir / "model.bin", "old");
    auto file = start_in(dir.path(), ".model.bin.part");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new "));
    // Writes append, so the two calls together give "new bytes".
    ASSERT_TRUE(file->write("bytes"));
    EXPECT_EQ(read_file(dir / "model.bin"), "old");
    ASSERT_TRUE(file->finish());
    ASSERT_TRUE(file->replace("model.bin"));
    EXPECT_EQ(read_file(dir / "model.bin"), "new bytes");
    // The temporary name must be gone too, not merely the content right.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"model.bin"});
}

TEST(PendingFile, DroppedBeforeItIsInPlaceLeavesNothingBehind) {
    TempDir dir;
    write_file(dir / "model.bin", "old");
    {
        auto file = start_in(dir.path(), ".model.bin.part");
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("half"));
        // Both objects go out of scope at the brace, and the temporary file must then be gone.
        PendingFile moved = std::move(*file);  // the moved-from one removes nothing
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"model.bin"});
    EXPECT_EQ(read_file(dir / "model.bin"), "old");
}

TEST(PendingFile, AddedOnlyWhereTheNameIsFree) {
    TempDir dir;
    write_file(dir / "meeting.md", "the user's own");
    auto taken = start_in(dir.path(), ".meeting.md.1.tmp");
    ASSERT_TRUE(taken);
    ASSERT_TRUE(taken->write("built in"));
    // add_as differs from replace here: a taken name is an error and the file already there keeps
    // its content.
    EXPECT_EQ(taken->add_as("meeting.md").error(), base::app_error_from_io(base::IoErrorKind::AlreadyExists));

    auto free = start_in(dir.path(), ".prompt.md.2.tmp");
    ASSERT_TRUE(free);
    ASSERT_TRUE(free->write("built in"));
    ASSERT_TRUE(free->add_as("prompt.md"));
    // Assigning an error destroys the PendingFile held in the result, so its clean-up runs before
    // the folder is listed. For taken that removes the temporary file; for free it must leave
    // prompt.md alone, since that one is already in place.
    taken = base::fail(base::io_error("dropped"));
    free = base::fail(base::io_error("dropped"));
    EXPECT_EQ(read_file(dir / "meeting.md"), "the user's own");
    EXPECT_EQ(read_file(dir / "prompt.md"), "built in");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"meeting.md", "prompt.md"}));
}

// start_new creates the file directly under its final name, with no temporary one, so an existing
// file has to stop it at the start.
TEST(PendingFile, StartedUnderItsOwnNameNeverReplacesAFile) {
    TempDir dir;
    write_file(dir / "meeting.md", "the user's own");
    auto opened = open_folder(dir.path(), true);
    ASSERT_TRUE(opened);
    auto refused = PendingFile::start_new(std::move(*opened), "meeting.md", 0644);
    EXPECT_EQ(refused.error(), base::app_error_from_io(base::IoErrorKind::AlreadyExists));
    EXPECT_EQ(read_file(dir / "meeting.md"), "the user's own");

    // The first opened folder was moved away above, so a new one is needed.
    auto fresh = PendingFile::start_new(open_folder(dir.path(), true).value(), "brainstorm.md", 0644);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->write("built in"));
    // keep is what lets the file outlive its object; the drop on the next line would otherwise
    // remove it.
    ASSERT_TRUE(fresh->keep());
    fresh = base::fail(base::io_error("dropped"));
    EXPECT_EQ(read_file(dir / "brainstorm.md"), "built in");
}

TEST(PendingFile, ALinkPlantedUnderTheTemporaryNameIsNeverWrittenThrough) {
    TempDir dir;
    write_file(dir / "elsewhere", "keep");
    fs::create_symlink(dir / "elsewhere", dir / ".settings.json.tmp");
    auto file = start_in(dir.path(), ".settings.json.tmp");  // the leftover link is removed, not followed
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("{}"));
    // No settings.json exists yet, so replace must also work without an old file.
    ASSERT_TRUE(file->replace("settings.json"));
    EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
    EXPECT_EQ(read_file(dir / "settings.json"), "{}");
}

TEST(OpenFolder, ALinkIsFollowedOnlyWhenAsked) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The same link is refused with false and followed with true. Following links does not excuse
    // a missing folder, which stays NotFound.
    EXPECT_EQ(open_folder(dir / "link", false).error(), base::io_refused(base::IoRefusal::Symlink));
    EXPECT_TRUE(open_folder(dir / "link", true));
    EXPECT_EQ(open_folder(dir / "absent", true).error(),
              base::app_error_from_io(base::IoErrorKind::NotFound));
}

}  // namespace
}  // namespace quorvale::storage
