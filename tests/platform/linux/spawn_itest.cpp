/*
 * Starts a small shell script through spawn_detached and inspects what it leaves on disk, since
 * the tests get no handle to the detached child. The script records its arguments and standard
 * streams in a file; the tests poll for that file up to a deadline, then compare its content or
 * check that the child was reaped. A program that cannot be started must instead be reported by
 * the call itself.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/linux/spawn.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A program that writes its arguments and where its standard streams go, one per line.
fs::path recording_program(const TempDir& dir) {
    const fs::path program = dir / "record-args";
    const fs::path out = dir / "out";
    // The output is written under a temporary name and then renamed, so wait_for never finds a
    // half-written file.
    write_file(program,
               "#!/bin/sh\n"
               "fd0=$(readlink /proc/$$/fd/0); fd1=$(readlink /proc/$$/fd/1); fd2=$(readlink /proc/$$/fd/2)\n"
               "{ for a in \"$@\"; do echo \"arg:$a\"; done\n"
               "  echo \"fd0:$fd0\"; echo \"fd1:$fd1\"; echo \"fd2:$fd2\"; } > '" +
                   out.string() + ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

bool wait_for(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether this process still has a child, running or not yet reaped (looked at without reaping).
bool has_children() {
    siginfo_t info{};
    // With WNOHANG the call returns 0 for a running child as well as an ended one; it fails with
    // ECHILD once no child is left.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

TEST(SpawnDetached, PassesArgumentsVerbatimWithStreamsOnTheNullDevice) {
    TempDir dir;
    const fs::path program = recording_program(dir);
    ASSERT_TRUE(
        spawn_detached({program.string(), "/a folder/with 'quotes'", "$(touch nope)", "-x"}, "recorder"));
    ASSERT_TRUE(wait_for(dir / "out"));
    EXPECT_EQ(read_file(dir / "out"),
              "arg:/a folder/with 'quotes'\narg:$(touch nope)\narg:-x\n"
              "fd0:/dev/null\nfd1:/dev/null\nfd2:/dev/null\n");
    EXPECT_FALSE(fs::exists(dir / "nope"));
}

TEST(SpawnDetached, ChildIsReapedWithoutTheCallerWaiting) {
    TempDir dir;
    const fs::path program = recording_program(dir);
    ASSERT_TRUE(spawn_detached({program.string()}, "recorder"));
    // The file appears just before the script ends, so the child may still be alive here and its
    // reaping has to be polled for.
    ASSERT_TRUE(wait_for(dir / "out"));
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
    while (has_children() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(has_children());
}

TEST(SpawnDetached, MissingProgramNamesItInTheError) {
    // The second argument is the label used in the message; the program's own name does not appear
    // there.
    auto result = spawn_detached({"quorvale-no-such-program"}, "the viewer");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), base::io_error("Could not open the viewer: No such file or directory"));
}

}  // namespace
}  // namespace quorvale::platform
