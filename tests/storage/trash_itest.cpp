#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "storage/trash.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// GLib reads XDG_DATA_HOME once per process: the trash must be pointed at a temporary one before any
// other GLib call. ctest runs each test in a process of its own, so this holds there.
class DesktopTrash : public ::testing::Test {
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
    }

    TempDir data_home_;
    TempDir library_;
};

TEST_F(DesktopTrash, TrashedProjectCanBeRestoredFromTheFreedesktopTrash) {
    const fs::path project = library_ / "Client Work";
    fs::create_directories(project / "20250305-0907");
    write_file(project / "20250305-0907" / "transcript.md", "hello");

    ASSERT_TRUE(move_to_trash(project));

    EXPECT_FALSE(fs::exists(project));
    const fs::path trashed = data_home_ / "Trash" / "files" / "Client Work";
    EXPECT_EQ(read_file(trashed / "20250305-0907" / "transcript.md"), "hello");
    const std::string info = read_file(data_home_ / "Trash" / "info" / "Client Work.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path="), std::string::npos);
    EXPECT_NE(info.find("Client%20Work"), std::string::npos);
}

TEST_F(DesktopTrash, FailureCarriesTheSystemDescription) {
    auto result = move_to_trash(library_ / "missing");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "io_error");
    const std::string message = result.error().message();
    EXPECT_TRUE(message.starts_with("Could not move it to the Trash: ")) << message;
    EXPECT_GT(message.size(), std::string("Could not move it to the Trash: ").size());
}

}  // namespace
}  // namespace quorvale::storage
