/*
 * Unpacks update packages into a temporary installation and checks which trees and links are left
 * afterwards. An installation is a prefix with one folder per version under "releases", a
 * "current" link to the tree in use and a "previous" link to the one it replaced. A test finds the
 * installation from the path of its program, installs an archive built in memory, and then reads
 * the links and folders back. After a successful install the program has to be looked up again
 * through "current", because the old tree no longer counts as the installation.
 */
#include "net/update/installed_tree.hpp"

#include <gtest/gtest.h>

#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::net::update {
namespace {

namespace fs = std::filesystem;
using testing::TarBuilder;

// A complete package that installs. It has no entry for "./share" or "./share/quorvale", so the
// unpacking has to create missing parent folders, and its link points to a file in the same
// folder.
std::string package(std::string_view program = "#!/bin/sh\necho new\n") {
    return TarBuilder()
        .folder("./")
        .folder("./bin")
        .file("./bin/quorvale", program, 0755)
        .folder("./share/quorvale/notices")
        .file("./share/quorvale/notices/licenses.json", "[]")
        .symlink("./share/quorvale/notices/sbom.spdx.json", "licenses.json")
        .finish();
}

// An installation of version 1.0.0 in a temporary prefix.
class InstalledTree : public ::testing::Test {
protected:
    InstalledTree() {
        fs::create_directories(old_tree() / "bin");
        testing::write_file(old_tree() / "bin" / "quorvale", "old program");
        fs::permissions(old_tree() / "bin" / "quorvale", fs::perms::owner_all);
        // The target is relative to the folder that holds the link, so the tree is found wherever
        // the temporary prefix lies. The tests compare this text as it stands.
        fs::create_directory_symlink("releases/1.0.0", dir_ / "current");
    }

    fs::path old_tree() const { return dir_ / "releases" / "1.0.0"; }
    // Looked up anew on each call and dereferenced without a check. It works only while "current"
    // names 1.0.0, so it must not be called after a successful install.
    Installation installation() const { return *find_installation(old_tree() / "bin" / "quorvale"); }

    std::vector<std::string> release_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / "releases")) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives entries in no fixed order, so the names are sorted before
        // they are compared. A leftover unpacking folder under "releases" would show up in this
        // list too.
        std::sort(names.begin(), names.end());
        return names;
    }

    void expect_old_installation_untouched() const {
        EXPECT_EQ(fs::read_symlink(dir_ / "current"), "releases/1.0.0");
        EXPECT_EQ(testing::read_file(old_tree() / "bin" / "quorvale"), "old program");
        EXPECT_EQ(release_names(), std::vector<std::string>{"1.0.0"});
        // symlink_status looks at the link itself, so a "previous" link whose target is gone would
        // still be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "previous")));
    }

    ServiceResult<void> install(const std::string& archive, std::string_view version = "1.1.0") const {
        return install_tree(installation(), testing::as_bytes(archive), version);
    }

    testing::TempDir dir_;
};

TEST_F(InstalledTree, FindsTheInstallationOnlyForTheTreeThatCurrentNames) {
    const auto found = find_installation(old_tree() / "bin" / "quorvale");
    ASSERT_TRUE(found);
    // Compared in canonical form, because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(found->prefix, fs::canonical(dir_.path()));
    EXPECT_EQ(found->running_tree, fs::canonical(old_tree()));
    // The same program reached through "current".
    EXPECT_EQ(find_installation(dir_ / "current" / "bin" / "quorvale"), found);

    // This tree has the right layout, but "current" does not point to it, so a program started
    // from it belongs to no installation that can be updated.
    fs::create_directories(dir_ / "releases" / "0.9.0" / "bin");
    testing::write_file(dir_ / "releases" / "0.9.0" / "bin" / "quorvale", "older");
    EXPECT_FALSE(find_installation(dir_ / "releases" / "0.9.0" / "bin" / "quorvale"));

    // A build folder.
    testing::write_file(dir_ / "quorvale", "built");
    EXPECT_FALSE(find_installation(dir_ / "quorvale"));
    EXPECT_FALSE(find_installation(dir_ / "missing" / "bin" / "quorvale"));
}

TEST_F(InstalledTree, InstallSwitchesCurrentAndKeepsTheRunningTreeAsPrevious) {
    const auto installed = install(package());
    ASSERT_TRUE(installed) << installed.error().text;
    EXPECT_EQ(fs::read_symlink(dir_ / "current"), "releases/1.1.0");
    EXPECT_EQ(fs::read_symlink(dir_ / "previous"), "releases/1.0.0");
    EXPECT_EQ(testing::read_file(dir_ / "current" / "bin" / "quorvale"), "#!/bin/sh\necho new\n");
    EXPECT_NE(fs::status(dir_ / "current" / "bin" / "quorvale").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // Read through the link in the package, which shows that it was unpacked as a working link to
    // licenses.json.
    EXPECT_EQ(testing::read_file(dir_ / "current" / "share" / "quorvale" / "notices" / "sbom.spdx.json"),
              "[]");
    // The running program's files stay in place during the install. They go only when the new
    // program has started and discards them.
    EXPECT_EQ(testing::read_file(old_tree() / "bin" / "quorvale"), "old program");
    EXPECT_EQ(release_names(), (std::vector<std::string>{"1.0.0", "1.1.0"}));

    // The new program has started: the tree it replaced goes.
    const auto started = find_installation(dir_ / "current" / "bin" / "quorvale");
    ASSERT_TRUE(started);
    discard_previous_tree(*started);
    EXPECT_EQ(release_names(), std::vector<std::string>{"1.1.0"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "previous")));
}

TEST_F(InstalledTree, StartingWithoutAnUpdateKeepsEverything) {
    // There is no "previous" link here, so nothing may be removed, least of all the running tree.
    discard_previous_tree(installation());
    EXPECT_EQ(release_names(), std::vector<std::string>{"1.0.0"});
}

struct BadPackage {
    // Becomes the last part of the test name, so it may hold only letters, digits and underscores
    // and must differ between cases.
    std::string name;
    std::string archive;
    std::string version;
    std::string error;
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// Test base beside the one from InstalledTree.
class InstalledTreeFailure : public InstalledTree, public ::testing::WithParamInterface<BadPackage> {};

TEST_P(InstalledTreeFailure, LeavesTheOldTreeUntouched) {
    const auto installed = install(GetParam().archive, GetParam().version);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, GetParam().error);
    expect_old_installation_untouched();
}

// CutShort keeps 1500 bytes, which is no multiple of the 512-byte tar block: two blocks end at
// 1024 and three at 1536, so the archive stops inside a block. FileThroughItsOwnLink makes "bin" a
// link to "share" and then writes to bin/quorvale; following the link would put the file
// elsewhere, so the link is treated as not being a folder. VersionWithASlash would lead out of
// "releases" if it were used as a folder name.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledTreeFailure,
    ::testing::Values(
        BadPackage{"CutShort", package().substr(0, 1500), "1.1.0",
                   "the update package is damaged: it ends before its last entry"},
        BadPackage{"WithoutProgram", TarBuilder().file("README", "x").finish(), "1.1.0",
                   "the update package holds no program"},
        BadPackage{"ProgramNotExecutable", TarBuilder().file("bin/quorvale", "x", 0644).finish(), "1.1.0",
                   "the update package holds no program"},
        BadPackage{
            "FileThroughItsOwnLink",
            TarBuilder().symlink("bin", "share").folder("share").file("bin/quorvale", "x", 0755).finish(),
            "1.1.0", "the update could not be unpacked at bin/quorvale (NotADirectory)"},
        BadPackage{"TwiceTheSameFile",
                   TarBuilder().file("bin/quorvale", "a", 0755).file("bin/quorvale", "b", 0755).finish(),
                   "1.1.0", "the update could not be unpacked at bin/quorvale (AlreadyExists)"},
        BadPackage{"VersionWithASlash", package(), "../1.1.0",
                   "the update names a version that cannot be installed"},
        BadPackage{"RunningVersion", package(), "1.0.0", "version 1.0.0 is already installed"}),
    [](const auto& info) { return info.param.name; });

TEST_F(InstalledTree, LeftoversOfAnEarlierAttemptAreReplaced) {
    // A folder for the new version that "current" does not name counts as an unfinished attempt.
    // It is replaced as a whole and not merged, so "stale" must be gone.
    fs::create_directories(dir_ / "releases" / "1.1.0" / "stale");
    ASSERT_TRUE(install(package()));
    EXPECT_FALSE(fs::exists(dir_ / "releases" / "1.1.0" / "stale"));
    EXPECT_TRUE(fs::exists(dir_ / "releases" / "1.1.0" / "bin" / "quorvale"));
}

TEST_F(InstalledTree, ASecondUpdateRemovesTheTreeBeforeTheRunningOne) {
    // With 0.9.0 as previous and 1.0.0 running, installing 1.1.0 removes 0.9.0 and makes 1.0.0 the
    // previous tree, so two trees remain and not three.
    fs::create_directories(dir_ / "releases" / "0.9.0");
    fs::create_directory_symlink("releases/0.9.0", dir_ / "previous");
    ASSERT_TRUE(install(package()));
    EXPECT_EQ(release_names(), (std::vector<std::string>{"1.0.0", "1.1.0"}));
    EXPECT_EQ(fs::read_symlink(dir_ / "previous"), "releases/1.0.0");
}

}  // namespace
}  // namespace quorvale::net::update
