/*
 * Checks where the frozen screen's picture files live, how they are named and how leftovers are
 * cleared. The folder is looked for in the runtime folder first, then in the local data, and is an
 * error when neither is known.
 */
#include "library/snip/frozen_screen.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_screen_capture.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library {
namespace {

namespace fs = std::filesystem;

TEST(FrozenScreen, TheFolderIsPrivateInTheRuntimeFolderElseInTheLocalData) {
    testing::TempDir dir;
    testing::FixedKnownFolders folders;
    folders.local_folder = dir / "data";
    folders.runtime_folder = dir / "run";
    fs::create_directory(dir / "run");
    auto in_runtime = frozen_screen_folder(folders);
    ASSERT_TRUE(in_runtime.has_value());
    EXPECT_EQ(*in_runtime, dir / "run" / "app.quorvale.desktop");
    EXPECT_EQ(testing::permission_bits(*in_runtime), 0700u);

    // The folders are taken away one by one on the same object, so each step reaches the next
    // fallback.
    folders.runtime_folder.reset();
    EXPECT_EQ(frozen_screen_folder(folders), dir / "data" / "app.quorvale.desktop");

    folders.local_folder.reset();
    const auto none = frozen_screen_folder(folders);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().code(), "io_error");
}

TEST(FrozenScreen, NamesCountUpPerProcess) {
    EXPECT_EQ(frozen_screen_name(4242, 1), "frozen-screen-4242-1.png");
    // The counter belongs to the process, and other tests may have advanced it, so only the step
    // from one call to the next is exact.
    const std::uint32_t first = next_frozen_screen_number();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(next_frozen_screen_number(), first + 1);
}

TEST(FrozenScreen, FilesOfEarlierRunsGo) {
    testing::TempDir dir;
    testing::write_file(dir / "frozen-screen-1-1.png", "old");
    // A directory with the prefix goes as well, while files without the prefix stay.
    fs::create_directory(dir / "frozen-screen-odd");
    testing::write_file(dir / "settings.json", "{}");
    remove_old_frozen_screens(dir.path());
    EXPECT_FALSE(fs::exists(dir / "frozen-screen-1-1.png"));
    EXPECT_FALSE(fs::exists(dir / "frozen-screen-odd"));
    EXPECT_TRUE(fs::exists(dir / "settings.json"));
    remove_old_frozen_screens(dir / "missing");  // skipped, no failure
}

}  // namespace
}  // namespace quorvale::library
