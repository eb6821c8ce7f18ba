/*
 * Tests the random key for a writer run and the file that holds it on disk. A key is made first,
 * then written to a file in the model folder under a name unique to the run, and the file lives as
 * long as the object that created it. The tests work in temporary folders, so they leave no key
 * behind.
 */
#include "pipeline/writers/writer_key_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

TEST(MakeWriterKey, IsFortyEightFreshHexCharacters) {
    std::set<std::string> keys;
    for (int index = 0; index < 20; ++index) {
        const auto key = make_writer_key();
        ASSERT_TRUE(key.has_value());
        // regex_match must cover the whole string, so a longer key or an upper-case digit fails
        // too.
        EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9a-f]{48}"))) << *key;
        keys.insert(*key);
    }
    // A set drops duplicates, so 20 entries mean that no two keys were equal.
    EXPECT_EQ(keys.size(), 20u);
}

TEST(WriterKeyFile, NamesCarryTheProcessIdAndARunNumber) {
    const std::string prefix = ".writer-key-" + std::to_string(::getpid()) + "-";
    const std::string first = next_writer_key_file_name();
    const std::string second = next_writer_key_file_name();
    EXPECT_TRUE(first.starts_with(prefix)) << first;
    EXPECT_TRUE(second.starts_with(prefix)) << second;
    EXPECT_NE(first, second);
}

TEST(WriterKeyFile, HoldsOnlyTheKeyReadableByTheOwnerAndGoesWithIt) {
    testing::TempDir folder;
    const std::filesystem::path model_dir = folder / "models" / "writer";
    // Declared outside the block so that the path can still be looked up after the file object is
    // gone.
    std::filesystem::path path;
    {
        // Neither "models" nor "writer" exists yet, so create has to make both levels.
        auto file = WriterKeyFile::create(model_dir, "abc123");
        ASSERT_TRUE(file.has_value()) << file.error().diagnostic();
        path = file->path();
        EXPECT_EQ(path.parent_path(), model_dir);
        EXPECT_EQ(testing::read_file(path), "abc123");
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must
        // be clear as well.
        EXPECT_EQ(status.st_mode & 07777, 0600u);

        // A second run at the same time gets a file of its own.
        auto other = WriterKeyFile::create(model_dir, "other");
        ASSERT_TRUE(other.has_value());
        EXPECT_NE(other->path(), path);
        const std::filesystem::path other_path = other->path();
        // Removes the file early; the object is destroyed at the end of the block, when its file
        // is already gone.
        other->remove();
        EXPECT_FALSE(std::filesystem::exists(other_path));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WriterKeyFile, AFolderThatCannotBeMadeIsAnIoError) {
    testing::TempDir folder;
    // A regular file takes the place of the parent folder, so making "writer" below it has to
    // fail.
    testing::write_file(folder / "models", "a file, not a folder");
    const auto file = WriterKeyFile::create(folder / "models" / "writer", "key");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().code(), "io_error");
}

}  // namespace
}  // namespace quorvale::pipeline
