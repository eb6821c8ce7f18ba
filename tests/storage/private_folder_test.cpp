/*
 * Checks that make_private_folder ends with a directory of mode 0700, creating or narrowing it as
 * needed, and refuses links, plain files and folders of another user.
 */
#include "storage/private_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolder, CreatesOrNarrowsToTheUserAlone) {
    testing::TempDir dir;
    // None of the parents exist, so the call has to create the whole chain.
    const fs::path fresh = dir / "a" / "b" / "private";
    ASSERT_TRUE(make_private_folder(fresh).has_value());
    EXPECT_EQ(testing::permission_bits(fresh), 0700u);

    const fs::path open = dir / "open";
    // The mode is set explicitly afterwards because the one from create_directory depends on the
    // umask.
    fs::create_directory(open);
    ::chmod(open.c_str(), 0755);
    ASSERT_TRUE(make_private_folder(open).has_value());
    EXPECT_EQ(testing::permission_bits(open), 0700u);
}

TEST(PrivateFolder, RefusesWhatIsNoFolderOfTheUsers) {
    testing::TempDir dir;
    fs::create_directory(dir / "target");
    ::chmod((dir / "target").c_str(), 0755);
    fs::create_directory_symlink(dir / "target", dir / "link");
    const auto link = make_private_folder(dir / "link");
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error().message(), "symlink");
    // The refusal must come before any change of mode, or the link's target would have been
    // narrowed.
    EXPECT_EQ(testing::permission_bits(dir / "target"), 0755u);

    testing::write_file(dir / "file", "x");
    const auto file = make_private_folder(dir / "file");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().code(), "io_error");

    // Giving a folder to another user takes root, so this part is skipped for ordinary accounts.
    if (::geteuid() == 0) {
        fs::create_directory(dir / "theirs");
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 12345, 12345), 0);
        const auto theirs = make_private_folder(dir / "theirs");
        ASSERT_FALSE(theirs.has_value());
        EXPECT_EQ(theirs.error().message(), "not_owner");
    }
}

}  // namespace
}  // namespace quorvale::storage
