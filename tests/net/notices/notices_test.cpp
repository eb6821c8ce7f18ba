/*
 * Checks how the licence list and the SBOM are found and handed out. Both are looked up in an
 * ordered list of folders, where the first folder holding the file decides. The fixture makes two
 * empty folders, and each of its tests fills them to set up one outcome. The last two tests check
 * the SBOM names and the choice of the resource folder.
 */
#include "net/notices/notices.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::net::notices {
namespace {

namespace fs = std::filesystem;

class Notices : public ::testing::Test {
protected:
    Notices() {
        fs::create_directories(first_);
        fs::create_directories(second_);
    }

    testing::TempDir dir_;
    fs::path first_ = dir_ / "one" / "notices";
    fs::path second_ = dir_ / "two" / "notices";
    std::vector<fs::path> folders_{first_, second_};
};

TEST_F(Notices, LicencesComeFromTheFirstFolderThatHoldsTheFile) {
    // Finding no file is a success with an empty optional, not an error, and so is having no
    // folders to search.
    EXPECT_EQ(read_licenses(folders_).value(), std::optional<std::string>());
    EXPECT_EQ(read_licenses({}).value(), std::optional<std::string>());
    testing::write_file(second_ / "licenses.json", "[\"second\"]");
    EXPECT_EQ(read_licenses(folders_).value(), std::optional<std::string>("[\"second\"]"));
    // The first folder now wins although the second still has its file. The text comes back
    // unchanged and need not be JSON, only valid UTF-8.
    testing::write_file(first_ / "licenses.json", "not even JSON \xc3\xa9");
    EXPECT_EQ(read_licenses(folders_).value(), std::optional<std::string>("not even JSON \xc3\xa9"));
}

TEST_F(Notices, AFolderNamedLikeTheLicenceListIsSkipped) {
    // The path exists but is not a file, so a plain test for existence would stop the search too
    // early.
    fs::create_directory(first_ / "licenses.json");
    fs::create_directory(first_ / "sbom.spdx.json");
    EXPECT_EQ(read_licenses(folders_).value(), std::optional<std::string>());
    testing::write_file(second_ / "licenses.json", "[]");
    EXPECT_EQ(read_licenses(folders_).value(), std::optional<std::string>("[]"));
}

TEST_F(Notices, LicenceListThatIsNotUtf8IsAnIoErrorAndStopsTheSearch) {
    // The bytes 0xff and 0xfe never occur in UTF-8. A file that is found but unreadable as text
    // ends the search, even though the second folder has a good one.
    testing::write_file(first_ / "licenses.json", "\xff\xfe");
    testing::write_file(second_ / "licenses.json", "[]");
    const auto text = read_licenses(folders_);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code(), "io_error");
    EXPECT_EQ(text.error().message(), "InvalidData");
}

TEST_F(Notices, BillOfMaterialsIsCopiedByteForByteOverAnExistingFile) {
    const std::string sbom = "{\"spdxVersion\": \"SPDX-2.3\"}\n\x01";
    testing::write_file(second_ / "sbom.spdx.json", sbom);
    const fs::path destination = dir_ / "saved.json";
    // Longer than the new content, so any old bytes left at the end would make the comparison
    // fail.
    testing::write_file(destination, "an older file that is longer than the new one");
    ASSERT_TRUE(copy_sbom_file(folders_, destination));
    EXPECT_EQ(testing::read_file(destination), sbom);
}

TEST_F(Notices, BuildWithoutBillOfMaterialsSaysSo) {
    for (const std::vector<fs::path>& folders : {folders_, std::vector<fs::path>{}}) {
        const fs::path destination = dir_ / "saved.json";
        const base::Status copied = copy_sbom_file(folders, destination);
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().code(), "io_error");
        EXPECT_EQ(copied.error().message(), "this build has no SBOM");
        // The failed copy must not leave an empty file behind.
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(Notices, CopyToAnUnwritablePlaceIsAnIoError) {
    testing::write_file(first_ / "sbom.spdx.json", "{}");
    // The source exists, so NotFound is about the destination: its folder is missing and is not
    // created.
    const base::Status copied = copy_sbom_file(folders_, dir_ / "missing" / "saved.json");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "NotFound");
}

TEST(SbomNames, FollowTheTemplate) {
    EXPECT_EQ(sbom_file_name("0.11.1", "windows", "x64"), "Quorvale-0.11.1-windows-x64-sbom.spdx.json");
    // The caller gives only a version and a base address; linux and x64 are fixed parts of the
    // result.
    EXPECT_EQ(sbom_download_url("0.11.1", "https://downloads.example.org/quorvale"),
              "https://downloads.example.org/quorvale/linux/0.11.1/Quorvale-0.11.1-linux-x64-sbom.spdx.json");
    EXPECT_EQ(sbom_download_url("0.11.1", ""), std::nullopt);
}

TEST(ResourceFolder, IsTheSharedFolderOfAnInstalledTreeElseTheProgramsFolder) {
    testing::TempDir dir;
    fs::create_directories(dir / "tree" / "bin");
    EXPECT_EQ(resource_folder_for_executable(dir / "tree" / "bin" / "quorvale"), dir / "tree" / "bin");
    fs::create_directories(dir / "tree" / "share" / "quorvale");
    // The same program path now gives another answer, because share/quorvale exists beside bin.
    EXPECT_EQ(resource_folder_for_executable(dir / "tree" / "bin" / "quorvale"),
              dir / "tree" / "share" / "quorvale");
    // The build folder is never created, so the result comes from the program's path alone.
    EXPECT_EQ(resource_folder_for_executable(dir / "build" / "quorvale"), dir / "build");
    EXPECT_EQ(notices_resource_path(dir / "build"), std::vector<fs::path>{dir / "build" / "notices"});
    EXPECT_TRUE(notices_resource_path(std::nullopt).empty());
}

}  // namespace
}  // namespace quorvale::net::notices
