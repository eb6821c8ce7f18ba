/*
 * Checks the folders that hold single recordings, named after the local minute in which they
 * started, with a number added when that minute is taken. Creating, parsing and listing share this
 * name form, so a change to it affects all three. The fixture tests run on real directories and
 * also cover the limit per minute, linked project folders and the clean-up after a recording that
 * left nothing behind.
 */
#include "storage/recording_folders.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::TempDir;
using testing::write_file;

// The seconds and milliseconds are there to show that the stamp drops them.
const base::LocalDateTime start = local_days{2025y / March / 5} + 9h + 7min + 42s + 500ms;

TEST(RecordingStamp, LocalMinuteOfTheStart) {
    EXPECT_EQ(recording_stamp(start), "20250305-0907");
    // The time is cut, not rounded: one second before midnight still belongs to 23:59 of the old
    // day.
    EXPECT_EQ(recording_stamp(local_days{2024y / December / 31} + 23h + 59min + 59s), "20241231-2359");
    EXPECT_EQ(base::format_local_timestamp(start), "2025-03-05T09:07:42");
}

// The views point at string literals, so the cases own nothing that could dangle.
struct ParseCase {
    std::string_view name;
    std::optional<RecordingFolderName> expected;
    friend std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }
};

class FolderNames : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FolderNames, Parse) {
    EXPECT_EQ(parse_recording_folder_name(GetParam().name), GetParam().expected);
}

// The form is what counts, not the calendar: "99999999-9999" parses, but a hyphen one place early
// does not. Without a suffix the number is 1. A suffix must consist of digits alone and fit 32
// bits, so 4294967295 is the last accepted value and 4294967296 gives nullopt, as do an empty
// suffix, a sign or a trailing letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderNames,
    ::testing::Values(ParseCase{"20250305-0907", RecordingFolderName{"20250305-0907", 1}},
                      ParseCase{"20250305-0907-2", RecordingFolderName{"20250305-0907", 2}},
                      ParseCase{"20250305-0907-0", RecordingFolderName{"20250305-0907", 0}},
                      ParseCase{"20250305-0907-4294967295",
                                RecordingFolderName{"20250305-0907", 4294967295u}},
                      ParseCase{"99999999-9999", RecordingFolderName{"99999999-9999", 1}},
                      ParseCase{"20250305-0907-4294967296", std::nullopt},
                      ParseCase{"20250305-0907-", std::nullopt}, ParseCase{"20250305-0907-2a", std::nullopt},
                      ParseCase{"20250305-0907-+2", std::nullopt}, ParseCase{"20250305-0907x2", std::nullopt},
                      ParseCase{"2025030-50907", std::nullopt}, ParseCase{"2025a305-0907", std::nullopt},
                      ParseCase{"20250305-090", std::nullopt}));

class RecordingFolders : public ::testing::Test {
protected:
    // Not created by the fixture; create_recording_folder has to cope with a missing root.
    fs::path root() const { return dir_ / "Library"; }
    TempDir dir_;
};

TEST_F(RecordingFolders, SameMinuteGetsSuffixesAndListsNewestFirst) {
    auto first = create_recording_folder(root(), "Work", start);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, root() / "Work" / "20250305-0907");
    // Tells whether this call had to make the project folder as well. It is true for the first
    // recording and false for the second.
    EXPECT_TRUE(first->project_was_absent);
    auto second = create_recording_folder(root(), "Work", start);
    // Ten seconds later is 09:07:52, the same minute, so this one becomes number 3.
    auto third = create_recording_folder(root(), "Work", start + 10s);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->path.filename(), "20250305-0907-2");
    EXPECT_FALSE(second->project_was_absent);
    EXPECT_EQ(third->path.filename(), "20250305-0907-3");
    ASSERT_TRUE(create_recording_folder(root(), "Work", start + 1min));

    // Not recordings: a file, a link and a folder named otherwise.
    write_file(root() / "Work" / "20250305-0911", "");
    fs::create_directory_symlink(first->path, root() / "Work" / "20250305-0912");
    fs::create_directory(root() / "Work" / "notes");

    auto listed = list_recording_folders(root() / "Work");
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& folder : *listed) {
        names.push_back(folder.name);
    }
    // Later minutes come first, and within a minute the higher number does; the folder without a
    // suffix counts as 1 and so comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"20250305-0908", "20250305-0907-3", "20250305-0907-2",
                                               "20250305-0907"}));
}

TEST_F(RecordingFolders, HundredthRecordingInAMinuteIsRefused) {
    // The first pass makes the bare stamp and pass n the suffix -n, so the last one makes "-99".
    for (int n = 1; n <= max_recordings_per_minute; ++n) {
        ASSERT_TRUE(create_recording_folder(root(), "Busy", start)) << n;
    }
    EXPECT_TRUE(fs::is_directory(root() / "Busy" / "20250305-0907-99"));
    EXPECT_EQ(create_recording_folder(root(), "Busy", start).error(),
              base::io_error("Too many recordings in the same minute"));
}

TEST_F(RecordingFolders, ProjectFolderThatIsALinkIsRefused) {
    fs::create_directories(dir_ / "elsewhere");
    fs::create_directories(root());
    fs::create_directory_symlink(dir_ / "elsewhere", root() / "Linked");
    EXPECT_EQ(create_recording_folder(root(), "Linked", start).error(),
              base::io_error("Project folder is a symbolic link"));
    EXPECT_EQ(create_recording_folder(root(), "bad/name", start).error().code(), "invalid_project_name");
    // Nothing may have been created through the link before it was refused.
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(RecordingFolders, RemovingAnEmptyStartUndoesTheNewProject) {
    auto created = create_recording_folder(root(), "Fresh", start);
    ASSERT_TRUE(created);
    // Removes the recording folder and then the project, which is now empty. It stops there: the
    // root stays although it is empty as well.
    remove_empty_recording_dirs(created->path);
    EXPECT_FALSE(fs::exists(root() / "Fresh"));
    EXPECT_TRUE(fs::exists(root()));

    auto kept = create_recording_folder(root(), "Kept", start);
    // Gets the suffix -2, so the project still holds the first folder when this one is removed.
    auto other = create_recording_folder(root(), "Kept", start);
    ASSERT_TRUE(kept && other);
    remove_empty_recording_dirs(other->path);
    EXPECT_FALSE(fs::exists(other->path));
    EXPECT_TRUE(fs::exists(kept->path));  // the project still holds a recording

    // A single leftover file is enough to keep the folder, so audio written before a failure is
    // not lost.
    write_file(kept->path / "audio.m4a.partial", "x");
    remove_empty_recording_dirs(kept->path);
    EXPECT_TRUE(fs::exists(kept->path / "audio.m4a.partial"));
}

TEST_F(RecordingFolders, MissingProjectListsNothing) {
    // Not even the root exists here, and the result is still an empty list and not an error.
    EXPECT_EQ(list_recording_folders(root() / "Nothing")->size(), 0u);
}

}  // namespace
}  // namespace quorvale::storage
