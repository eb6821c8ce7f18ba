#include "storage/share_names.hpp"

#include <gtest/gtest.h>

namespace quorvale::storage {
namespace {

using records::RecordingType;

TEST(ShareDate, DayMonthYearAndTimeOfTheFolder) {
    struct Row {
        std::string_view folder;
        std::string_view date;
    };
    const Row rows[] = {
        {"20250305-0907", "5 Mar 2025 09:07"},
        {"20250305-0907-2", "5 Mar 2025 09:07"},  // the clash suffix is not shown
        {"20241231-2359", "31 Dec 2024 23:59"},
        {"20250110-0000", "10 Jan 2025 00:00"},
        {"99991101-2599", "1 Nov 9999 25:99"},  // only day and month are checked
        {"20250132-0907", "20250132-0907"},
        {"20250100-0907", "20250100-0907"},
        {"20251305-0907", "20251305-0907"},
        {"20250005-0907-3", "20250005-0907-3"},
        {"20250305-0907-2a", "20250305-0907-2a"},
        {"Weekly notes", "Weekly notes"},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(format_share_date(row.folder), row.date) << row.folder;
    }
}

TEST(ShareFileStem, SafeProjectNameDateAndKind) {
    struct Row {
        std::string_view project;
        std::string_view folder;
        std::optional<RecordingType> kind;
        std::string_view stem;
    };
    const Row rows[] = {
        {"Team: weekly", "20260305-0907", RecordingType::meeting, "Team- weekly-2026-03-05-0907-meeting"},
        {"Work", "20260305-0907-2", RecordingType::brainstorm, "Work-2026-03-05-0907-2-brainstorm"},
        {"Work", "20260305-0907", RecordingType::prompt, "Work-2026-03-05-0907-prompt"},
        {"Work", "20260305-0907", std::nullopt, "Work-2026-03-05-0907-recording"},
        // Every character a file name cannot hold becomes a hyphen, including C0 and C1 controls.
        {"a\"*/:<>?\\|b", "20260305-0907", std::nullopt, "a---------b-2026-03-05-0907-recording"},
        {"a\tb\x7F\u0085c", "20260305-0907", std::nullopt, "a-b--c-2026-03-05-0907-recording"},
        {"Caf\xC3\xA9 ideas", "20260305-0907", std::nullopt, "Caf\xC3\xA9 ideas-2026-03-05-0907-recording"},
        // White space, then dots, are trimmed from both ends; nothing left gives the program's name.
        {" .x. ", "20260305-0907", std::nullopt, "x-2026-03-05-0907-recording"},
        {"\xE3\x80\x80Work\xE3\x80\x80", "20260305-0907", std::nullopt, "Work-2026-03-05-0907-recording"},
        {"...", "20260305-0907", std::nullopt, "Quorvale-2026-03-05-0907-recording"},
        {"..", "20260305-0907", std::nullopt, "Quorvale-2026-03-05-0907-recording"},
        {"", "20260305-0907", std::nullopt, "Quorvale-2026-03-05-0907-recording"},
        {"/", "20260305-0907", std::nullopt, "--2026-03-05-0907-recording"},
        // A folder name that is not a recording folder name is used whole.
        {"Work", "0305-0907", RecordingType::meeting, "Work-0305-0907-meeting"},
        {"Work", "20260305-0907x", RecordingType::meeting, "Work-20260305-0907x-meeting"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(share_file_stem(row.project, row.folder, row.kind), row.stem) << row.project;
    }
}

}  // namespace
}  // namespace quorvale::storage
