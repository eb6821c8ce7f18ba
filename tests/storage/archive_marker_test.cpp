/*
 * Checks the marker "archive.json", which records when a folder was archived, on real temporary
 * folders. The same function archives when its flag is true and removes the marker when it is
 * false, and the reader then tells whether a marker is there. The time is passed in rather than
 * taken from a clock, so the written text can be compared exactly.
 */
#include "storage/archive_marker.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Month, day, hour, minute and second all have one digit, so the expected text also checks the
// zero padding.
const base::LocalDateTime first_time = local_days{2025y / March / 5} + 9h + 7min + 3s;
const base::LocalDateTime later = first_time + days(2);

TEST(ArchiveMarker, ArchivingTwiceKeepsTheFirstTime) {
    TempDir dir;
    EXPECT_FALSE(read_archive_marker(dir.path()));
    ASSERT_TRUE(write_archive_marker(dir.path(), true, first_time));
    EXPECT_TRUE(read_archive_marker(dir.path()));
    // Succeeds without rewriting: the file keeps 5 March although this call passes 7 March.
    ASSERT_TRUE(write_archive_marker(dir.path(), true, later));
    EXPECT_EQ(read_file(dir / "archive.json"), "{\n  \"archivedAt\": \"2025-03-05T09:07:03\"\n}");

    ASSERT_TRUE(write_archive_marker(dir.path(), false, later));
    EXPECT_FALSE(fs::exists(dir / "archive.json"));
    EXPECT_TRUE(write_archive_marker(dir.path(), false, later));  // nothing to remove
}

TEST(ArchiveMarker, FolderOfThatNameIsNoMarkerAndIsLeftAlone) {
    TempDir dir;
    fs::create_directory(dir / "archive.json");
    EXPECT_FALSE(read_archive_marker(dir.path()));
    EXPECT_TRUE(write_archive_marker(dir.path(), false, later));
    EXPECT_TRUE(fs::is_directory(dir / "archive.json"));
    // Removing a marker ignores the folder, but creating one needs its name and so must fail.
    auto archived = write_archive_marker(dir.path(), true, later);
    ASSERT_FALSE(archived);
    EXPECT_EQ(archived.error().code(), "io_error");
}

TEST(ArchiveMarker, LinkOfThatNameIsNoMarkerAndUnarchivingRemovesOnlyTheLink) {
    TempDir dir;
    write_file(dir / "elsewhere.json", "{}");
    fs::create_symlink(dir / "elsewhere.json", dir / "archive.json");
    EXPECT_FALSE(read_archive_marker(dir.path()));
    ASSERT_TRUE(write_archive_marker(dir.path(), false, later));
    EXPECT_FALSE(fs::is_symlink(dir / "archive.json"));
    EXPECT_EQ(read_file(dir / "elsewhere.json"), "{}");
}

TEST(ArchiveMarker, MissingFolderCannotBeArchived) {
    TempDir dir;
    EXPECT_EQ(write_archive_marker(dir / "gone", true, later).error(), base::app_error_from_io(base::IoErrorKind::NotFound));
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
}  // namespace quorvale::storage
