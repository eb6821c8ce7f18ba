/*
 * Runs reads, atomic writes, renames and path functions against real files, folders, links and
 * FIFOs, and compares the exact errors as well as the results. Reads go by path or through a
 * handle opened ahead, and both ways refuse what is not a regular file; above its limit a capped
 * read fails, while a prefix read just stops. The write and rename tests also look at the folder
 * afterwards, because a failed call must leave the target as it was and no temporary file behind.
 * The tests share no state, so they can run in any order.
 */
#include "storage/file_access.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string error_text(const base::AppError& error) {
    return std::string(error.text());
}

class CappedRead : public ::testing::TestWithParam<std::uint64_t> {};

// Pins both sides of the limit: a file of exactly cap bytes is read whole, one of cap + 1 bytes
// gives an error and no shortened content.
TEST_P(CappedRead, ReadsExactlyTheCapAndRefusesOneByteMore) {
    TempDir dir;
    const std::uint64_t cap = GetParam();
    const std::string content(cap, 'x');
    write_file(dir / "at-cap", content);
    write_file(dir / "over-cap", content + "y");

    auto whole = read_file_capped(dir / "at-cap", cap);
    ASSERT_TRUE(whole) << whole.error().diagnostic();
    EXPECT_EQ(whole->size(), cap);

    auto refused = read_file_capped(dir / "over-cap", cap);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), base::io_refused(base::IoRefusal::TooLarge));
}

// Each value makes the test build and write files of that size, so audio_cap, at 1 GiB, is not
// among them; its refusal is checked with a sparse file below.
INSTANTIATE_TEST_SUITE_P(Caps, CappedRead,
                         ::testing::Values(small_json_cap, pipeline_state_cap, document_cap));

// These are 64 KiB, 1 MiB, 4 MiB and 1 GiB. The other tests use the constants by name and would
// follow a changed value, so the literals here are what catches one.
TEST(CappedReadLimits, CapValues) {
    EXPECT_EQ(small_json_cap, 65'536u);
    EXPECT_EQ(pipeline_state_cap, 1'048'576u);
    EXPECT_EQ(document_cap, 4'194'304u);
    EXPECT_EQ(audio_cap, 1'073'741'824u);
}

TEST(CappedReadLimits, AnnouncedSizeOverCapIsRefusedBeforeReading) {
    TempDir dir;
    const fs::path sparse = dir / "audio.m4a";
    // resize_file works only on an existing file, so an empty one is made first.
    write_file(sparse, "");
    fs::resize_file(sparse, audio_cap + 1);  // sparse: nothing of it may be read
    auto refused = read_file_capped(sparse, audio_cap);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), "too_large");
}

TEST(CappedReadLimits, FileLongerThanItsAnnouncedSizeIsCutOffAndRefused) {
    // Files under /proc announce a size of 0 but hold more: the read must stop at cap + 1 bytes.
    auto refused = read_file_capped("/proc/self/status", 16);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), "too_large");
    // With room enough the same file is read in full, so an announced size of 0 must not be taken
    // for an empty file.
    auto whole = read_file_capped("/proc/self/status", small_json_cap);
    ASSERT_TRUE(whole);
    EXPECT_NE(whole->find("Name:"), std::string::npos);
}

TEST(ReadRefusals, FolderLinkMissingAndFifo) {
    TempDir dir;
    write_file(dir / "target.json", "secret");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "target.json", dir / "link.json");
    // Nobody opens this FIFO for writing, so an open that waits for a writer would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(read_file_capped(dir / "folder", small_json_cap).error(), base::io_refused(base::IoRefusal::NotRegular));
    // The link's target is a regular file that could be read, so the refusal can only come from
    // the link itself.
    EXPECT_EQ(read_file_capped(dir / "link.json", small_json_cap).error(), base::io_refused(base::IoRefusal::NotRegular));
    EXPECT_EQ(read_file_prefix(dir / "link.json", 100).error(), base::io_refused(base::IoRefusal::NotRegular));
    EXPECT_EQ(read_file_capped(dir / "fifo", small_json_cap).error(), base::io_refused(base::IoRefusal::NotRegular));
    EXPECT_EQ(read_file_capped(dir / "missing", small_json_cap).error(), base::app_error_from_io(base::IoErrorKind::NotFound));
    EXPECT_FALSE(read_text_capped(dir / "link.json"));

    // Opened ahead of its reading: a link and a missing entry give no handle; a folder and a FIFO give
    // one that the read refuses, as it refuses them by path.
    EXPECT_FALSE(open_to_read_soon((dir / "link.json").c_str()));
    EXPECT_FALSE(open_to_read_soon((dir / "missing").c_str()));
    for (const char* name : {"folder", "fifo"}) {
        auto opened = open_to_read_soon((dir / name).c_str());
        ASSERT_TRUE(opened) << name;
        std::string bytes;
        FileFacts facts;
        // The handle is moved into the read, so each one serves a single read and cannot be used
        // again here.
        EXPECT_FALSE(read_bytes_capped_into(std::move(opened), bytes, facts)) << name;
    }
    std::string bytes;
    FileFacts facts;
    // The same route with a regular file succeeds and fills both outputs: the six bytes of
    // "secret" and a size of 6.
    EXPECT_TRUE(read_bytes_capped_into(open_to_read_soon((dir / "target.json").c_str()), bytes, facts));
    EXPECT_EQ(bytes, "secret");
    EXPECT_EQ(facts.size, 6u);
}

TEST(ReadRefusals, OpenRegularFileGivesFactsOfTheFile) {
    TempDir dir;
    write_file(dir / "a.txt", "12345");
    auto opened = open_regular_file(dir / "a.txt");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->fd.valid());
    EXPECT_TRUE(opened->facts.is_plain_file());
    EXPECT_EQ(opened->facts.size, 5u);
}

TEST(ReadPrefix, StopsAtLimitWithoutError) {
    TempDir dir;
    std::string long_text(10'000, 'a');
    // Marks the border of a 4096-byte prefix: index 4095 is its last byte and index 4096 the first
    // one outside. A prefix one byte short would end in 'a', one byte too long in 'c'.
    long_text[4095] = 'b';
    long_text[4096] = 'c';
    write_file(dir / "long.md", long_text);
    write_file(dir / "short.md", std::string(100, 's'));

    auto prefix = read_file_prefix(dir / "long.md", 4096);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->size(), 4096u);
    EXPECT_EQ(prefix->back(), 'b');
    // A file shorter than the limit comes back whole; the limit is no minimum.
    auto all = read_file_prefix(dir / "short.md", 4096);
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, std::string(100, 's'));
}

TEST(ReadText, StrictUtf8OrNothing) {
    TempDir dir;
    write_file(dir / "good.md", "caf\xC3\xA9");
    // C3 opens a two-byte sequence, and here the second byte is missing. The result is nothing at
    // all, not the valid "caf" before it, and it looks the same to the caller as a missing file.
    write_file(dir / "bad.md", "caf\xC3");
    EXPECT_EQ(read_text_capped(dir / "good.md"), "caf\xC3\xA9");
    EXPECT_FALSE(read_text_capped(dir / "bad.md"));
    EXPECT_FALSE(read_text_capped(dir / "missing.md"));
}

TEST(EntryFacts, DescribeLinksWithoutFollowingThem) {
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    fs::create_symlink(dir / "file", dir / "file-link");

    EXPECT_TRUE(is_plain_file(dir / "file"));
    EXPECT_TRUE(is_real_folder(dir / "folder"));
    // The link leads to a real folder, so a check that followed it would answer true here.
    EXPECT_FALSE(is_real_folder(dir / "folder-link"));
    EXPECT_TRUE(is_link(dir / "folder-link"));
    EXPECT_FALSE(is_plain_file(dir / "file-link"));
    EXPECT_TRUE(is_link(dir / "file-link"));
    EXPECT_FALSE(entry_exists(dir / "missing"));
    fs::remove(dir / "file");
    EXPECT_TRUE(entry_exists(dir / "file-link"));  // a dangling link is still an entry
}

TEST(AtomicWrite, ReplacesTargetAndLeavesOnlyIt) {
    TempDir dir;
    write_file(dir / "summary.md", "old");
    // This is the name that atomic_temp_path gives for summary.md, so the write meets a leftover
    // at its own temporary path and must still succeed.
    write_file(dir / ".summary.md.tmp", "stale from a crash");
    ASSERT_TRUE(write_atomic(dir / "summary.md", "new"));
    EXPECT_EQ(read_file(dir / "summary.md"), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"summary.md"});
}

TEST(AtomicWrite, CreatesWithTheGivenMode) {
    TempDir dir;
    ASSERT_TRUE(write_atomic(dir / "keys.json", "{}", fs::perms::owner_read | fs::perms::owner_write));
    // The comparison covers all permission bits, so one granted to the group or to others fails it
    // too.
    EXPECT_EQ(fs::status(dir / "keys.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AtomicWrite, MissingFolderFailsAndCreatesNothing) {
    TempDir dir;
    auto result = write_atomic(dir / "absent" / "pipeline.json", "{}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), base::app_error_from_io(base::IoErrorKind::NotFound));
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// The folder that holds the target must not be a link, even one to a usable folder. The last check
// looks behind the link to show that nothing was written through it.
TEST(AtomicWrite, FolderThatIsALinkIsRefused) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    auto result = write_atomic(dir / "link" / "pipeline.json", "{}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), base::io_refused(base::IoRefusal::Symlink));
    EXPECT_TRUE(names_in(dir / "real").empty());
}

TEST(AtomicWrite, FailedRenameKeepsTargetAndRemovesTemporary) {
    TempDir dir;
    fs::create_directories(dir / "summary.md" / "inside");  // a non-empty folder cannot be renamed over
    auto result = write_atomic(dir / "summary.md", "new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "io_error");
    EXPECT_TRUE(fs::is_directory(dir / "summary.md" / "inside"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"summary.md"});
}

// Covers three ways of lacking a part: "keys.json" has no folder, "/" has no file name, and
// "/tmp/.." ends in "..". For the last one std::filesystem returns ".." as the file name, so
// testing for an empty name would not be enough.
TEST(AtomicWrite, PathWithoutFolderOrNameIsInvalidInput) {
    EXPECT_EQ(write_atomic("keys.json", "{}").error(), base::app_error_from_io(base::IoErrorKind::InvalidInput));
    EXPECT_EQ(write_atomic("/", "{}").error(), base::app_error_from_io(base::IoErrorKind::InvalidInput));
    EXPECT_EQ(write_atomic("/tmp/..", "{}").error(), base::app_error_from_io(base::IoErrorKind::InvalidInput));
}

TEST(AtomicWrite, TemporaryNameOfNonUnicodeTargetUsesReplacement) {
    EXPECT_EQ(atomic_temp_path("/x/pipeline.json"), fs::path("/x/.pipeline.json.tmp"));
    // The byte FF cannot occur in UTF-8; the temporary name holds U+FFFD, encoded as EF BF BD, in
    // its place.
    EXPECT_EQ(atomic_temp_path("/x/a\xFF"), fs::path("/x/.a\xEF\xBF\xBD.tmp"));
}

TEST(RenameNoReplace, MovesOntoAFreeNameAndNeverOverATakenOne) {
    TempDir dir;
    write_file(dir / "a.m4a", "first");
    write_file(dir / "b.m4a", "second");
    fs::create_directories(dir / "folder" / "inside");

    EXPECT_EQ(rename_no_replace(dir / "a.m4a", dir / "b.m4a").error(),
              base::app_error_from_io(base::IoErrorKind::AlreadyExists));
    EXPECT_EQ(rename_no_replace(dir / "a.m4a", dir / "folder", true).error().io_kind(),
              base::IoErrorKind::IsADirectory);  // a case change falls back to a plain rename, which refuses
    // Both refused renames must have left the source and the taken target with their own contents.
    EXPECT_EQ(read_file(dir / "a.m4a"), "first");
    EXPECT_EQ(read_file(dir / "b.m4a"), "second");

    ASSERT_TRUE(rename_no_replace(dir / "a.m4a", dir / "c.m4a"));
    EXPECT_EQ(read_file(dir / "c.m4a"), "first");
    // The move just before took a.m4a away, so the missing source is reported; the listing below
    // shows that no d.m4a appeared.
    EXPECT_EQ(rename_no_replace(dir / "a.m4a", dir / "d.m4a").error(),
              base::app_error_from_io(base::IoErrorKind::NotFound));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b.m4a", "c.m4a", "folder"}));
}

// Holds views, not copies, so the text must outlive the test run; the string literals used below
// do.
struct DisplayCase {
    std::string_view input;
    std::string_view expected;
    // Test names cannot hold backslashes.
    friend std::ostream& operator<<(std::ostream& out, const DisplayCase& c) {
        // Only this copy is altered for display, so the comparison still uses the exact input. For
        // example, \\?\C:\Users\a is shown as //?/C:/Users/a. The cast below is needed because
        // char may be signed, and bytes from 0x80 up would then be negative.
        std::string shown(c.input);
        std::replace(shown.begin(), shown.end(), '\\', '/');
        std::replace_if(
            shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
        return out << shown;
    }
};

class WindowsDisplayPath : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(WindowsDisplayPath, StripsOnlyTheExtendedPrefixes) {
    EXPECT_EQ(windows_display_path(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsDisplayPath,
                         ::testing::Values(DisplayCase{R"(\\?\C:\Users\a)", R"(C:\Users\a)"},
                                           DisplayCase{R"(\\?\d:\x)", R"(d:\x)"},
                                           DisplayCase{R"(\\?\UNC\srv\share\x)", R"(\\srv\share\x)"},
                                           DisplayCase{R"(\\?\)", R"(\\?\)"},
                                           DisplayCase{R"(\\?\C)", R"(\\?\C)"},
                                           DisplayCase{R"(\\?\1:\x)", R"(\\?\1:\x)"},
                                           DisplayCase{R"(\\?\Volume{1234}\x)", R"(\\?\Volume{1234}\x)"},
                                           DisplayCase{R"(C:\x)", R"(C:\x)"},
                                           DisplayCase{"\\\\?\\C:\\\xFF", "\\\\?\\C:\\\xFF"}));

TEST(CanonicalFolderPath, ResolvesTheExistingPartAndKeepsTheMissingNames) {
    TempDir dir;
    fs::create_directory(dir / "Existing");
    fs::create_directory_symlink(dir / "Existing", dir / "alias");
    // The temporary folder may itself lie behind a link, so the expected paths are built from the
    // resolved one.
    const fs::path canonical_existing = fs::canonical(dir / "Existing");

    EXPECT_EQ(canonical_folder_path(dir / "alias" / "new" / "sub"), canonical_existing / "new" / "sub");
    EXPECT_EQ(canonical_folder_path(dir / "Existing" / ".." / "Existing"), canonical_existing);
    // The trailing separator adds an empty last component, which must not remain in the result.
    EXPECT_EQ(canonical_folder_path(dir / "Existing" / "new" / ""), canonical_existing / "new");
    // No part of this path exists, so it comes back unchanged and is not made absolute.
    EXPECT_EQ(canonical_folder_path("relative-missing/x"), fs::path("relative-missing/x"));
}

}  // namespace
}  // namespace quorvale::storage
