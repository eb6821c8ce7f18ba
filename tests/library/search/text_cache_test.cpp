#include "library/search/text_cache.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::library::search {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(CachedSearchText, ReadsOnceWhileLengthAndTimeStay) {
    TempDir dir;
    const fs::path path = dir / "summary.md";
    write_file(path, "# Caf\u00E9 **notes**");
    SearchTextCache previous;
    SearchTextCache next;
    const auto first = cached_search_text(path, previous, next);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "cafe notes");

    // Same length and modification time: the stored text is used, whatever the file now holds.
    const auto written = fs::last_write_time(path);
    write_file(path, "# Other **words**");
    fs::last_write_time(path, written);
    SearchTextCache later;
    EXPECT_EQ(cached_search_text(path, next, later), first);
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(later.size(), 1u);

    // A new length is read again.
    write_file(path, "changed");
    SearchTextCache last;
    EXPECT_EQ(*cached_search_text(path, later, last), "changed");
}

TEST(CachedSearchText, NothingForFoldersLinksAndFilesThatAreNotText) {
    TempDir dir;
    write_file(dir / "real.md", "text");
    fs::create_symlink(dir / "real.md", dir / "link.md");
    fs::create_directory(dir / "folder.md");
    write_file(dir / "binary.md", "\xC0\x80");
    write_file(dir / "large.md", std::string(4 * 1024 * 1024 + 1, 'a'));
    for (const char* name : {"link.md", "folder.md", "binary.md", "large.md", "missing.md"}) {
        SearchTextCache previous;
        SearchTextCache next;
        EXPECT_EQ(cached_search_text(dir / name, previous, next), nullptr) << name;
        EXPECT_TRUE(next.empty()) << name;
    }
}

}  // namespace
}  // namespace quorvale::library::search
