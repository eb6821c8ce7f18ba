#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "command_fixture.hpp"
#include "storage/projects.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The trash commands through the desktop's real trash, pointed at a temporary one. GLib reads
// XDG_DATA_HOME once per process; ctest runs each test in a process of its own.
class LibraryTrash : public testing::CommandFixture {
protected:
    void SetUp() override {
        // GIO trashes into the home trash only files on the home folder's file system, and /tmp may be
        // another one (a tmpfs), so the home moves beside the library too.
        ::setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);
        ::setenv("HOME", data_home_.path().c_str(), 1);
        if (fs::path(g_get_user_data_dir()) != data_home_.path() ||
            fs::path(g_get_home_dir()) != data_home_.path()) {
            GTEST_SKIP() << "GLib already read XDG_DATA_HOME in this process; run this test on its own";
        }
        core_with();
    }

    fs::path trashed(const std::string& name) const { return data_home_ / "Trash" / "files" / name; }

    std::vector<std::string> projects() const { return storage::scan_projects(root()).value(); }

    testing::TempDir data_home_;
};

TEST_F(LibraryTrash, ATrashedProjectTakesTheLastProjectAlongAsTheRulesSay) {
    recording("Work", "20251216-0900");
    fs::create_directories(root() / "Inbox");
    fs::create_directories(root() / "Client");
    ASSERT_TRUE(harness.call("set_last", R"({"project":"work","kind":"meeting"})").ok);

    const std::size_t events_before = status_events();
    auto outcome = harness.call("trash_project", R"({"name":"WORK"})");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(json::parse(outcome.text), json(projects()));
    EXPECT_FALSE(fs::exists(root() / "Work"));
    EXPECT_TRUE(fs::is_regular_file(trashed("Work") / "20251216-0900" / "transcript.md"));
    EXPECT_EQ(core->settings().lastProject, "Inbox");
    EXPECT_EQ(status_events() - events_before, 1u);

    // Trashing the last-used Inbox moves on to the newest project left, then to Inbox when none is left.
    auto inbox = harness.call("trash_project", R"({"name":"Inbox"})");
    ASSERT_TRUE(inbox.ok) << inbox.text;
    EXPECT_EQ(core->settings().lastProject, "Client");
    ASSERT_TRUE(harness.call("set_last", R"({"project":"Client","kind":"meeting"})").ok);
    fs::create_directories(root() / "Inbox");
    ASSERT_TRUE(harness.call("trash_project", R"({"name":"Inbox"})").ok);
    EXPECT_EQ(core->settings().lastProject, "Client");  // not the last project: left alone
    ASSERT_TRUE(harness.call("set_last", R"({"project":"Inbox","kind":"meeting"})").ok);
    fs::create_directories(root() / "Inbox");
    ASSERT_TRUE(harness.call("trash_project", R"({"name":"Client"})").ok);
    ASSERT_TRUE(harness.call("trash_project", R"({"name":"Inbox"})").ok);
    EXPECT_EQ(harness.call("list_projects").text, "[]");
    EXPECT_EQ(core->settings().lastProject, "Inbox");
}

TEST_F(LibraryTrash, ATrashedRecordingLeavesTheListAndCanBeRestored) {
    recording("Inbox", "20251216-0900");
    recording("Inbox", "20251216-1000");
    auto outcome = harness.call("trash_recording", R"({"project":"inbox","folder":"20251216-0900"})");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    const auto left = json::parse(outcome.text);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["folder"], "20251216-1000");
    EXPECT_FALSE(fs::exists(root() / "Inbox" / "20251216-0900"));
    EXPECT_TRUE(fs::is_regular_file(trashed("20251216-0900") / "transcript.md"));
    const std::string info = testing::read_file(data_home_ / "Trash" / "info" / "20251216-0900.trashinfo");
    EXPECT_NE(info.find((root() / "Inbox" / "20251216-0900").string()), std::string::npos);
}

}  // namespace
}  // namespace quorvale::app
