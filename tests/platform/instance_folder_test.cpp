/*
 * Checks where instance_folder puts the folder for a name, what mode it has and which existing
 * folders it turns down. RuntimeDir points XDG_RUNTIME_DIR at a temporary folder or a relative
 * path for the length of a test. The TempDir is declared before the RuntimeDir, so the variable is
 * put back before the folder goes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR somewhere else for one test.
class RuntimeDir {
public:
    explicit RuntimeDir(const fs::path& path) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            // Copied into a string at once, because the setenv below may invalidate the pointer
            // that getenv returned.
            old_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeDir() {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    // Empty when the variable was unset before; the destructor then unsets it again rather than
    // leaving an empty value.
    std::optional<std::string> old_;
};

TEST(InstanceFolder, IsAPrivateFolderInTheRuntimeFolder) {
    testing::TempDir dir;
    RuntimeDir runtime(dir.path());
    auto folder = instance_folder("app.test");
    ASSERT_TRUE(folder) << folder.error().text_form();
    EXPECT_EQ(*folder, dir / "app.test");
    struct stat facts {};
    ASSERT_EQ(::stat(folder->c_str(), &facts), 0);
    // The mask drops the file type bits, leaving only the permissions to compare.
    EXPECT_EQ(facts.st_mode & 0777, 0700U);
    // Asking again finds the same folder.
    EXPECT_TRUE(instance_folder("app.test"));
}

TEST(InstanceFolder, RefusesAFolderOthersCanReachOrALink) {
    testing::TempDir dir;
    RuntimeDir runtime(dir.path());
    // chmod sets the mode afterwards, because the mode create_directory leaves depends on the
    // umask.
    fs::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 0755);
    EXPECT_FALSE(instance_folder("open"));
    fs::create_directory(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0700);
    // The target has mode 0700 and would pass by itself, so the refusal comes from the link.
    fs::create_directory_symlink(dir / "elsewhere", dir / "link");
    auto linked = instance_folder("link");
    ASSERT_FALSE(linked);
    EXPECT_NE(linked.error().message().find("not a private folder"), std::string::npos);
}

TEST(InstanceFolder, WithoutARuntimeFolderUsesOnePerUserInTmp) {
    testing::TempDir dir;
    RuntimeDir runtime("relative/path");
    // The process id keeps runs at the same time from sharing a folder in /tmp.
    const std::string name = "app.quorvale.test-" + std::to_string(::getpid());
    auto folder = instance_folder(name);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, fs::path("/tmp") / (name + "-" + std::to_string(::geteuid())));
    // This folder lies outside the TempDir, so the test removes it itself.
    fs::remove(*folder);
}

}  // namespace
}  // namespace quorvale::platform
