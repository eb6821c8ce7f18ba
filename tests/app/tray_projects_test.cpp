/*
 * Checks which projects the tray offers, in what order and with which last kind, against real
 * folders in a temporary directory. The tests lay out project folders, pipeline.json files and
 * archive marks, then compare the list read back from disk. The last project from the settings
 * gets special treatment: it is listed even when the library is empty or the project is archived,
 * and its kind falls back to the last type.
 */
#include "app/tray_projects.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using records::RecordingType;
using testing::write_file;

class TrayProjects : public ::testing::Test {
protected:
    // Sets only the path; the folder itself first appears with a project, so the empty-library
    // test runs without one.
    TrayProjects() { settings.root = dir / "Library"; }

    // A project folder; the pause keeps the creation times of successive projects apart.
    void project(const std::string& name) {
        fs::create_directories(settings.root / name);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    void recording(const std::string& project, const std::string& folder, std::string_view kind) {
        fs::create_directories(settings.root / project / folder);
        // fmt turns "{{" and "}}" into literal braces; only the "{}" after "kind" is replaced.
        write_file(
            settings.root / project / folder / "pipeline.json",
            fmt::format(R"({{"version":1,"kind":"{}","stage":"done","errorCode":null,"errorMessage":null,)"
                        R"("output":null,"language":"en","updatedAt":"2025-03-05T09:10:00"}})",
                        kind));
    }

    void archive(const std::string& project) {
        write_file(settings.root / project / "archive.json", R"({"archivedAt": "2025-03-05T09:10:00"})");
    }

    testing::TempDir dir;
    records::Settings settings;
};

TEST_F(TrayProjects, AnEmptyLibraryListsTheLastProjectWithTheLastKind) {
    EXPECT_EQ(tray_projects(settings), (std::vector<TrayProject>{{"Inbox", RecordingType::meeting}}));
    // An unreadable root answers the same.
    write_file(dir / "file", "");
    settings.root = dir / "file";
    EXPECT_EQ(tray_projects(settings), (std::vector<TrayProject>{{"Inbox", RecordingType::meeting}}));
}

// The later recording, 20250306-0907, decides for "Older", so brainstorm beats prompt. "inbox" has
// no recording and takes the last type because it matches "Inbox" regardless of case; the damaged
// file leaves "R&D" without a kind.
TEST_F(TrayProjects, NewestFirstWithoutArchivedOnesEachWithItsNewestReadableKind) {
    project("Older");
    recording("Older", "20250305-0907", "prompt");
    recording("Older", "20250306-0907", "brainstorm");
    project("Archived");
    archive("Archived");
    project("inbox");  // the last project, in another letter case
    project("R&D");
    fs::create_directories(settings.root / "R&D" / "20250305-0907");
    write_file(settings.root / "R&D" / "20250305-0907" / "pipeline.json", "damaged");
    EXPECT_EQ(tray_projects(settings), (std::vector<TrayProject>{{"R&D", std::nullopt},
                                                                 {"inbox", RecordingType::meeting},
                                                                 {"Older", RecordingType::brainstorm}}));
}

TEST_F(TrayProjects, AnArchivedLastProjectStaysFirstWithItsOwnOrTheLastKind) {
    settings.lastProject = "Work";
    settings.lastType = RecordingType::brainstorm;
    project("Work");
    archive("Work");
    project("Other");
    // "Work" comes first although "Other" was created later. Only the last project may borrow the
    // last type, so "Other" has none.
    EXPECT_EQ(tray_projects(settings),
              (std::vector<TrayProject>{{"Work", RecordingType::brainstorm}, {"Other", std::nullopt}}));

    // A readable recording's kind wins over the last kind.
    recording("Work", "20250305-0907", "prompt");
    EXPECT_EQ(tray_projects(settings).front(), (TrayProject{"Work", RecordingType::prompt}));
}

}  // namespace
}  // namespace quorvale::app
