/*
 * Checks two filters over project folders: one splits names by whether they hold an archive
 * marker, the other picks the recording kind shown for each project. Both take a root folder and a
 * list of names, read small JSON files below it, and give results in the order of the names.
 */
#include "library/listing_filters.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::library {
namespace {

namespace fs = std::filesystem;
using records::RecordingType;
using testing::TempDir;
using testing::write_file;

TEST(ArchiveFilters, OnlyAPlainArchiveFileArchives) {
    TempDir dir;
    for (const char* name : {"Plain", "Archived", "MarkerFolder", "MarkerLink", "Missing"}) {
        fs::create_directories(dir / name);
    }
    // Leaves a name in the list without a folder behind it; such a name counts as not archived
    // instead of failing.
    fs::remove(dir / "Missing");
    write_file(dir / "Archived" / "archive.json", "{}");
    fs::create_directory(dir / "MarkerFolder" / "archive.json");
    // The link leads to a valid marker, yet does not archive: the marker itself must be a regular
    // file.
    fs::create_symlink(dir / "Archived" / "archive.json", dir / "MarkerLink" / "archive.json");
    const std::vector<std::string> names{"MarkerLink", "Archived", "Plain", "Missing", "MarkerFolder"};
    EXPECT_EQ(keep_unarchived(dir.path(), names),
              (std::vector<std::string>{"MarkerLink", "Plain", "Missing", "MarkerFolder"}));
    EXPECT_EQ(keep_archived(dir.path(), names), std::vector<std::string>{"Archived"});
}

TEST(ProjectKindForTray, NewestReadableStateThenTheLastUsedKind) {
    TempDir dir;
    const auto state = [&](const std::string& project, const std::string& folder, std::string_view kind) {
        fs::create_directories(dir / project / folder);
        write_file(dir / project / folder / "pipeline.json",
                   fmt::format(R"({{"version":1,"kind":"{}","stage":"done","updatedAt":"2025-03-05T09:10:00"}})",
                               kind));
    };
    // Work's newer state is damaged below, so the older one decides and gives brainstorm, not the
    // prompt that the damaged file held before.
    state("Work", "20250305-0907", "brainstorm");
    state("Work", "20250306-0907", "prompt");
    write_file(dir / "Work" / "20250306-0907" / "pipeline.json", "damaged");  // the newest has no readable state
    // Inbox has a recording but no state, so it falls back to the last used kind; INBOX matches it
    // regardless of case. Other is not the last project and gets no kind.
    fs::create_directories(dir / "Inbox" / "20250305-0907");
    fs::create_directories(dir / "Other");
    records::Settings settings;
    settings.lastProject = "INBOX";
    settings.lastType = RecordingType::prompt;
    EXPECT_EQ(project_kind_for_tray(dir.path(), settings, {"Work", "Inbox", "Other"}),
              (std::vector<ProjectKind>{{"Work", RecordingType::brainstorm},
                                        {"Inbox", RecordingType::prompt},
                                        {"Other", std::nullopt}}));
}

}  // namespace
}  // namespace quorvale::library
