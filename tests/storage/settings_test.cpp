#include "storage/settings.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

TEST(SettingsRecord, DefaultsEncodeToTheGoldenFile) {
    const Settings defaults = default_settings("/home/user/Documents");
    auto file = encode_settings_file(defaults);
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(*file, testing::read_file(testing::fixture_path("settings/default_settings.json")));
}

TEST(SettingsRecord, CompactFormHasTheSameKeysInTheSameOrder) {
    const Settings defaults = default_settings("/home/user/Documents");
    auto compact = encode_settings_compact(defaults);
    ASSERT_TRUE(compact.has_value());
    // The golden file without its line breaks, indentation and the space after each colon.
    std::string golden = testing::read_file(testing::fixture_path("settings/default_settings.json"));
    golden = std::regex_replace(golden, std::regex("\n *"), "");
    golden = std::regex_replace(golden, std::regex("\": "), "\":");
    EXPECT_EQ(*compact, golden);
}

TEST(SettingsRecord, DefaultRootIsDocumentsJoinedWithTheLibraryFolder) {
    EXPECT_EQ(default_settings("/data/Docs").root, std::filesystem::path("/data/Docs/Quorvale"));
}

TEST(SettingsRecord, APathThatIsNotTextCannotBeEncoded) {
    Settings settings = default_settings("/home/user/Documents");
    settings.watchDir = std::filesystem::path("/srv/\xff");
    auto file = encode_settings_file(settings);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), "path contains invalid UTF-8 characters");
}

TEST(SettingsRecord, CopiesAreIndependent) {
    const Settings original = default_settings("/home/user/Documents");
    Settings copy = clone_settings(original);
    copy.exportDir = "/srv/out";
    copy.hotCorner.enabled = true;
    EXPECT_EQ(original.exportDir, std::nullopt);
    EXPECT_FALSE(original.hotCorner.enabled);
}

}  // namespace
}  // namespace quorvale::storage
