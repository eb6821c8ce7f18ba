#include "library/search/text_cache.hpp"

#include <gtest/gtest.h>

#include "library/search/file_stamp.hpp"
#include "storage/documents.hpp"
#include "storage/titles.hpp"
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
    SearchScratch scratch;
    const auto first = cached_search_text(path, previous, next, scratch);
    ASSERT_TRUE(first);
    EXPECT_EQ(scratch.folded, "cafe notes");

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
    const auto changed = cached_search_text(path, later, last, scratch);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, first);
    EXPECT_EQ(scratch.folded, "changed");
}

TEST(CachedSearchText, NothingForFoldersLinksAndFilesThatAreNotText) {
    TempDir dir;
    write_file(dir / "real.md", "text");
    fs::create_symlink(dir / "real.md", dir / "link.md");
    fs::create_directory(dir / "folder.md");
    write_file(dir / "binary.md", "\xC0\x80");
    write_file(dir / "large.md", std::string(4 * 1024 * 1024 + 1, 'a'));
    // Ill-formed bytes only where the stripping leaves text out, or between parts it joins.
    write_file(dir / "link_target.md", "see [a](x\xFFy) here");
    write_file(dir / "image.md", "![a](\xC3) b");
    write_file(dir / "joined.md", "caf\xC3*\xA9");
    for (const char* name : {"link.md", "folder.md", "binary.md", "large.md", "missing.md", "link_target.md",
                             "image.md", "joined.md"}) {
        SearchTextCache previous;
        SearchTextCache next;
        EXPECT_EQ(cached_search_text(dir / name, previous, next), nullptr) << name;
        EXPECT_TRUE(next.empty()) << name;
    }
}

// The title kept with the text is the one the document's own first lines give, read as a prefix: a first
// line longer than the prefix is cut there, inside a character if need be, as is a title that starts just
// before the prefix ends, after lines that give none.
TEST(CachedSearchText, KeepsTheTitleTheFirstLinesGive) {
    TempDir dir;
    const fs::path path = dir / "summary.md";
    const std::string cut_line = "# " + std::string(storage::title_prefix_bytes - 3, 'a') + "\u00E9 rest";
    const std::string late_title =
        std::string(storage::title_prefix_bytes - 6, '\n') + "# L\u00E9\u00E9 x\n\u00E9";
    const std::string late_after_blanks =
        "\r\n  \r\n**\n# \n" + std::string(storage::title_prefix_bytes - 15, ' ') + "\n\u4E2D\u6587";
    for (const std::string& document :
         {std::string("# Budget review\n\nwords"), std::string("\n\n  **Plan** for Q3  \nmore"),
          std::string(), std::string("- [ ] task\n"), cut_line, late_title, late_after_blanks,
          std::string("\n \r\n**\n# \r\n**\u00C9t\u00E9** plan\r\nnext")}) {
        write_file(path, document);
        SearchTextCache previous;
        SearchTextCache next;
        const auto cached = cached_search_text(path, previous, next);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->first_line_title, storage::first_line_title(*storage::read_text_prefix(path)))
            << document.substr(0, 40);
    }
}

// A walk with nothing cached takes each stamp from the file it reads: the stamp stored must be the one a
// later walk looks up, or every repeated search would read every document again.
TEST(CachedSearchText, AFirstWalkStoresTheStampThatTheNextWalkFinds) {
    TempDir dir;
    write_file(dir / "summary.md", "# Plan\n\nwords");
    write_file(dir / "binary.md", "\xC0\x80");
    fs::create_directory(dir / "folder.md");
    fs::create_symlink(dir / "summary.md", dir / "link.md");
    const SearchTextCache empty;
    SearchScratch scratch;
    std::vector<CacheUse> uses;
    const auto text = SharedTextCache(empty).text_of(dir / "summary.md", scratch, uses);
    ASSERT_TRUE(text);
    for (const char* name : {"binary.md", "folder.md", "link.md", "missing.md"}) {
        EXPECT_EQ(SharedTextCache(empty).text_of(dir / name, scratch, uses), nullptr) << name;
    }
    SearchTextCache previous;
    SearchTextCache first;
    apply_cache_uses(uses, previous, first);
    ASSERT_EQ(first.size(), 1u);
    const CachedText& stored = first.at(dir / "summary.md");
    EXPECT_EQ((FileStamp{stored.length, stored.modified_ns}), file_stamp(dir / "summary.md"));

    std::vector<CacheUse> again;
    EXPECT_EQ(SharedTextCache(first).text_of(dir / "summary.md", scratch, again), text);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again.front().reused.has_value());
}

TEST(CachedSearchText, LookUpsOfAWalkMoveBetweenTheCachesOnlyWhenApplied) {
    TempDir dir;
    for (const char* name : {"kept.md", "changed.md", "broken.md", "gone.md"}) {
        write_file(dir / name, "old words");
    }
    SearchTextCache previous;
    SearchTextCache first;
    for (const char* name : {"kept.md", "changed.md", "broken.md", "gone.md"}) {
        ASSERT_TRUE(cached_search_text(dir / name, previous, first));
    }
    const auto kept = first.at(dir / "kept.md").text;
    write_file(dir / "changed.md", "new words here");
    write_file(dir / "broken.md", "\xC0\x80 broken");
    fs::remove(dir / "gone.md");

    const SharedTextCache shared(first);
    SearchScratch scratch;
    std::vector<CacheUse> uses;
    EXPECT_EQ(shared.text_of(dir / "kept.md", scratch, uses), kept);
    const auto changed = shared.text_of(dir / "changed.md", scratch, uses);
    ASSERT_TRUE(changed);
    EXPECT_EQ(scratch.folded, "new words here");
    EXPECT_EQ(shared.text_of(dir / "broken.md", scratch, uses), nullptr);
    EXPECT_EQ(shared.text_of(dir / "gone.md", scratch, uses), nullptr);
    EXPECT_EQ(first.size(), 4u);  // looked into only

    SearchTextCache next;
    apply_cache_uses(uses, first, next);
    EXPECT_EQ(next.size(), 2u);
    EXPECT_EQ(next.at(dir / "kept.md").text, kept);
    EXPECT_EQ(next.at(dir / "changed.md").text, changed);
    // The stale entry of the file that no longer reads is dropped; the missing file was never looked at.
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(first.contains(dir / "gone.md"));
}

// The cache keeps no folded text: a walk that needs one reads the document again, and takes a file that
// changed since its look-up as a first walk would.
TEST(CachedSearchText, AReusedEntryIsFoldedAgainFromTheFileAsItIsNow) {
    TempDir dir;
    struct Row {
        const char* name;
        std::optional<std::string> now;  // none: removed
        bool reads;
        std::string folded;
    };
    const Row rows[] = {
        {"kept.md", "# Old **words**", true, "old words"},
        {"longer.md", "# New **words** here", true, "new words here"},
        {"broken.md", "\xC0\x80 broken", false, ""},
        {"gone.md", std::nullopt, false, ""},
    };
    SearchTextCache empty;
    SearchTextCache cached;
    for (const Row& row : rows) {
        write_file(dir / row.name, "# Old **words**");
        ASSERT_TRUE(cached_search_text(dir / row.name, empty, cached));
    }
    const SharedTextCache shared(cached);
    for (const Row& row : rows) {
        SearchScratch scratch;
        std::vector<CacheUse> uses;
        auto text = shared.text_of(dir / row.name, scratch, uses);
        ASSERT_TRUE(text && uses.back().reused.has_value()) << row.name;
        const auto kept = text;
        if (!row.now) {
            fs::remove(dir / row.name);
        } else if (*row.now != "# Old **words**") {
            write_file(dir / row.name, *row.now);
        }
        EXPECT_EQ(SharedTextCache::fold_again(text, scratch, uses.back()), row.reads) << row.name;
        const bool unchanged = row.now == "# Old **words**";
        EXPECT_EQ(uses.back().reused.has_value(), unchanged) << row.name;
        EXPECT_EQ(text == kept, unchanged) << row.name;
        EXPECT_EQ(text != nullptr, row.reads) << row.name;
        if (row.reads) {
            EXPECT_EQ(scratch.folded, row.folded) << row.name;
            EXPECT_EQ((FileStamp{uses.back().length, uses.back().modified_ns}), file_stamp(dir / row.name));
        }
        SearchTextCache previous = cached;
        SearchTextCache next;
        apply_cache_uses(uses, previous, next);
        EXPECT_EQ(next.contains(dir / row.name), row.reads) << row.name;
    }
}

}  // namespace
}  // namespace quorvale::library::search
