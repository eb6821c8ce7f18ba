/*
 * Checks how a screenshot's file name is derived from its offset, how a name already taken in the
 * folder gets a number, and which names are accepted as shot names. Only the test for clashes
 * touches the disk.
 */
#include "storage/shot_names.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

TEST(ShotNames, NameTellsTheOffset) {
    struct Row {
        std::uint64_t offset_ms;
        std::string_view name;
    };
    // Milliseconds are cut off, not rounded: 59999 gives 00m59s. Hours appear from 3600000 on and
    // are not padded, so 3723000 gives 1h02m03s.
    const Row rows[] = {{0, "shot-00m00s.png"},         {999, "shot-00m00s.png"},
                        {59999, "shot-00m59s.png"},     {187000, "shot-03m07s.png"},
                        {3599999, "shot-59m59s.png"},   {3600000, "shot-1h00m00s.png"},
                        {3723000, "shot-1h02m03s.png"}, {36000000, "shot-10h00m00s.png"}};
    for (const Row& row : rows) {
        EXPECT_EQ(shot_file_name_for_offset(row.offset_ms), row.name) << row.offset_ms;
    }
}

TEST(ShotNames, ClashesTakeTheNextFreeNumber) {
    testing::TempDir dir;
    EXPECT_EQ(screenshot_file_name(dir.path(), 5000), "shot-00m05s.png");
    testing::write_file(dir / "shot-00m05s.png", "");
    // 5400 ms falls in the same second as 5000 ms, so the two clash; numbering starts at 2.
    EXPECT_EQ(screenshot_file_name(dir.path(), 5400), "shot-00m05s-2.png");
    std::filesystem::create_symlink("missing-target", dir / "shot-00m05s-2.png");  // a dangling link counts
    EXPECT_EQ(screenshot_file_name(dir.path(), 5000), "shot-00m05s-3.png");
}

TEST(ShotNames, OnlyBareLowerCaseShotNamesPass) {
    struct Row {
        std::string_view name;
        bool valid;
    };
    // Nothing is required between the prefix and the extension, so "shot-.png" passes.
    const Row rows[] = {
        {"shot-00m05s.png", true},
        {"shot-1h02m03s-2.png", true},
        {"shot-.png", true},
        {"Shot-00m05s.png", false},
        {"shot-00M05s.png", false},
        {"shot-00m 05s.png", false},
        {"shot-../x.png", false},
        {"shot-a/b.png", false},
        {"shot-00m05s.jpg", false},
        {"shot-00m05s.png.txt", false},
        {"../shot-00m05s.png", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(is_shot_file_name(row.name), row.valid) << row.name;
    }
    // 5 + 55 + 4 = 64 characters is the longest name accepted; one more letter is refused.
    const std::string longest = "shot-" + std::string(55, 'a') + ".png";
    EXPECT_EQ(longest.size(), 64u);
    EXPECT_TRUE(is_shot_file_name(longest));
    EXPECT_FALSE(is_shot_file_name("shot-" + std::string(56, 'a') + ".png"));
}

}  // namespace
}  // namespace quorvale::storage
