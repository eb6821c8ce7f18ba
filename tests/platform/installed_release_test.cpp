/*
 * Tests how the program tells from its own path what kind of installation it runs from, and where
 * its helpers are. The answers depend on the folders around the program: a "current" link for a
 * release tree, a resource folder for a system install, and libexec for helpers. Each test builds
 * such a tree in a temporary folder and adds pieces step by step.
 */
#include "platform/installed_release.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

namespace fs = std::filesystem;

class ProgramLocation : public ::testing::Test {
protected:
    // Creates a placeholder program with its parent folders and returns the full path; some calls
    // use just the file and ignore the path.
    fs::path program_at(const fs::path& relative) const {
        const fs::path program = dir_.path() / relative;
        fs::create_directories(program.parent_path());
        testing::write_file(program, "#!/bin/sh\n");
        return program;
    }

    testing::TempDir dir_;
};

TEST_F(ProgramLocation, OnlyTheTreeThatCurrentNamesIsAnInstalledRelease) {
    const fs::path running = program_at("releases/1.0.0/bin/quorvale");
    const fs::path other = program_at("releases/0.9.0/bin/quorvale");
    EXPECT_FALSE(find_installation(running));  // no "current" yet
    // The relative target is resolved from the folder that holds the link, so it names the release
    // tree beside it.
    fs::create_directory_symlink("releases/1.0.0", dir_.path() / "current");

    const std::optional<Installation> installation = find_installation(running);
    ASSERT_TRUE(installation);
    // The prefix comes back with links resolved, so the temporary folder has to be resolved as
    // well before comparing.
    EXPECT_EQ(installation->prefix, fs::canonical(dir_.path()));
    // This path goes through the link and not through "1.0.0", so it stays usable when "current"
    // is pointed at another release.
    EXPECT_EQ(lasting_program_path(running), fs::canonical(dir_.path()) / "current/bin/quorvale");
    EXPECT_FALSE(find_installation(other));
    EXPECT_EQ(lasting_program_path(other), other);
    EXPECT_FALSE(in_system_install(running));
}

TEST_F(ProgramLocation, ASystemInstallIsToldByItsResourceFolder) {
    const fs::path installed = program_at("usr/bin/quorvale");
    EXPECT_FALSE(in_system_install(installed));
    fs::create_directories(dir_.path() / "usr/share/quorvale/notices");
    EXPECT_TRUE(in_system_install(installed));
    EXPECT_EQ(lasting_program_path(installed), installed);
    // Even with the resource folder present under "usr", a program outside that tree does not
    // count.
    EXPECT_FALSE(in_system_install(program_at("build/quorvale")));
}

TEST_F(ProgramLocation, HelpersAreFoundBesideTheProgramOrInItsLibexecFolder) {
    const fs::path built = program_at("build/quorvale");
    EXPECT_FALSE(helper_program(built, "quorvale-whisper"));
    program_at("build/quorvale-whisper");
    EXPECT_EQ(helper_program(built, "quorvale-whisper"), dir_.path() / "build/quorvale-whisper");

    const fs::path installed = program_at("usr/bin/quorvale");
    fs::create_directories(dir_.path() / "usr/libexec/quorvale/quorvale-whisper");  // a folder is no helper
    EXPECT_FALSE(helper_program(installed, "quorvale-whisper"));
    // Uses another name because the folder made above already occupies that of the first helper.
    program_at("usr/libexec/quorvale/llama-server");
    EXPECT_EQ(helper_program(installed, "llama-server"), dir_.path() / "usr/libexec/quorvale/llama-server");
    // Only a program in a bin folder looks in libexec.
    program_at("opt/libexec/quorvale/llama-server");
    EXPECT_FALSE(helper_program(program_at("opt/quorvale"), "llama-server"));
}

}  // namespace
}  // namespace quorvale::platform
