/*
 * Puts folders, a file, links and a FIFO side by side and checks that list_subfolders names the
 * real folders alone, then checks which errors it gives when the path itself cannot be listed.
 */
#include "storage/folder_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "storage/file_access.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(ListSubfolders, OnlyFoldersThatAreNotLinks) {
    TempDir dir;
    fs::create_directories(dir / "20250101-0900");
    // The nested "inner" must not show up: only direct children are listed.
    fs::create_directories(dir / "Two words" / "inner");
    // A name that is not UTF-8 is left out without failing the whole listing.
    fs::create_directories(dir / "\xFF not UTF-8");
    write_file(dir / "file.md", "text");
    fs::create_directory_symlink(dir / "20250101-0900", dir / "linked folder");
    fs::create_symlink(dir / "file.md", dir / "linked file");
    fs::create_symlink(dir / "missing", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    auto names = list_subfolders(dir.path());
    ASSERT_TRUE(names);
    // Sorted here because the test expects no particular order from the listing.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"20250101-0900", "Two words"}));
}

TEST(ListSubfolders, AMissingFolderIsNotFoundAndAFileFails) {
    TempDir dir;
    const auto missing = list_subfolders(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_not_found(missing.error()));
    write_file(dir / "file", "");
    const auto file = list_subfolders(dir / "file");
    ASSERT_FALSE(file);
    // Callers can thus tell a path that is absent from one that is there but is no folder.
    EXPECT_FALSE(is_not_found(file.error()));
}

}  // namespace
}  // namespace quorvale::storage
