/*
 * Checks the store's rules on disk without any download: which files a store lists, when a file
 * counts as ready, what status is reported and what the clean-up deletes. Readiness goes by the
 * kind and exact size of an entry, and model_status builds on it unless the store is marked busy.
 * The mapping of disk errors and the SHA-256 code, which the download tests use to make their
 * digests, are checked here as well.
 */
#include "pipeline/models/model_store.hpp"

#include <gtest/gtest.h>

#include "base/model_download_reason.hpp"
#include "pipeline/models/model_catalog.hpp"
#include "pipeline/models/sha256.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;
namespace fs = std::filesystem;

TEST(ModelCatalog, StoresListTheirFilesInOrder) {
    const auto whisper = make_whisper_model_store("/data/app", fallback_model_manifest());
    EXPECT_EQ(whisper->dir, fs::path("/data/app/models"));
    ASSERT_EQ(whisper->files.size(), 2U);
    EXPECT_EQ(whisper->files[0].name, "ggml-large-v3-turbo-q8_0.bin");
    EXPECT_EQ(whisper->files[0].size, 874'188'075U);
    EXPECT_EQ(whisper->files[1].name, "ggml-silero-v5.1.2.bin");
    EXPECT_EQ(whisper->files[1].size, 885'098U);
    // 874,188,075 + 885,098: the total that progress and status are measured against.
    EXPECT_EQ(whisper->total_size(), 875'073'173U);
    EXPECT_EQ(whisper->file_path(1), fs::path("/data/app/models/ggml-silero-v5.1.2.bin"));

    const auto writer = make_writer_model_store("/data/app", fallback_model_manifest());
    EXPECT_EQ(writer->dir, fs::path("/data/app/models/writer"));
    ASSERT_EQ(writer->files.size(), 1U);
    EXPECT_EQ(writer->files[0].name, "Qwen3.5-2B-Q4_K_M.gguf");
    EXPECT_EQ(writer->total_size(), 1'280'835'840U);
    for (const auto& store : {whisper, writer}) {
        for (const ModelFile& file : store->files) {
            // A build either publishes a digest, as 64 lower-case hexadecimal digits, or none.
            if (!file.sha256.empty()) {
                EXPECT_EQ(file.sha256.size(), 64U);
                EXPECT_EQ(file.sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
                EXPECT_NE(file.sha256.find_first_not_of('0'), std::string::npos);
            }
        }
    }
}

// The dot and the ending keep a part from being taken for a finished model, and let the clean-up
// recognise it.
TEST(ModelPartPath, IsTheNameWithADotInFrontAndPartBehind) {
    const ModelFile file{"", "", "ggml-silero-v5.1.2.bin", 1};
    EXPECT_EQ(model_part_path("/m", file), fs::path("/m/.ggml-silero-v5.1.2.bin.part"));
}

class ModelStoreFiles : public ::testing::Test {
protected:
    // The store sits directly in the temporary folder, so tests place its files with dir_ / name.
    // The sizes 5 and 3 give the total of 8 seen in the status checks. The digests match no
    // content, which is no matter, as nothing here checks them.
    ModelStoreFiles()
        : store_(dir_.path(), {{"https://x/models/main.bin", std::string(64, 'a'), "main.bin", 5},
                               {"https://x/models/ggml-vad.bin", std::string(64, 'b'), "ggml-vad.bin", 3}}) {}

    testing::TempDir dir_;
    ModelStore store_;
};

// Four and six bytes are refused and five accepted, so a file that is too long is no better than
// one cut short.
TEST_F(ModelStoreFiles, ReadinessNeedsAPlainEntryOfTheExactSize) {
    const ModelFile& main = store_.files[0];
    EXPECT_FALSE(model_file_ready(dir_.path(), main));  // missing
    testing::write_file(dir_ / "main.bin", "1234");
    EXPECT_FALSE(model_file_ready(dir_.path(), main));
    testing::write_file(dir_ / "main.bin", "123456");
    EXPECT_FALSE(model_file_ready(dir_.path(), main));
    testing::write_file(dir_ / "main.bin", "12345");
    EXPECT_TRUE(model_file_ready(dir_.path(), main));

    // The target has the 3 bytes the store asks for, so only the link itself can be the reason for
    // the refusal.
    testing::write_file(dir_ / "target", "123");
    fs::create_symlink(dir_ / "target", dir_ / "ggml-vad.bin");
    EXPECT_FALSE(model_file_ready(dir_.path(), store_.files[1]));
    fs::remove(dir_ / "ggml-vad.bin");
    fs::create_directory(dir_ / "ggml-vad.bin");
    EXPECT_FALSE(model_file_ready(dir_.path(), store_.files[1]));
}

TEST_F(ModelStoreFiles, StatusIsMissingReadyOrDownloading) {
    testing::write_file(dir_ / "main.bin", "12345");
    auto status = model_status(store_, true);
    EXPECT_EQ(status.state, records::ModelState::missing);
    // The first file's 5 bytes are in place but not counted: a store that isn't complete reports
    // 0, not a partial sum.
    EXPECT_EQ(status.received, 0U);
    EXPECT_EQ(status.size, 8U);
    EXPECT_TRUE(status.available);

    testing::write_file(dir_ / "ggml-vad.bin", "abc");
    status = model_status(store_, false);
    EXPECT_EQ(status.state, records::ModelState::ready);
    EXPECT_EQ(status.received, 8U);
    // State and availability are separate: the files are ready although the caller passed false.
    EXPECT_FALSE(status.available);

    // Both files are still in place, yet busy wins over what is on disk, and the count comes from
    // the store's own field instead of the file sizes.
    store_.busy = true;
    store_.received = 6;
    status = model_status(store_, true);
    EXPECT_EQ(status.state, records::ModelState::downloading);
    EXPECT_EQ(status.received, 6U);
    EXPECT_EQ(json::to_compact(status).value(),
              R"({"available":true,"state":"downloading","size":8,"received":6})");
}

TEST_F(ModelStoreFiles, StaleCleanUpRemovesOnlyOtherModelFiles) {
    for (const char* name : {"main.bin", "ggml-vad.bin", "ggml-base.bin", "notes.txt", "old.gguf",
                             ".main.bin.part", ".other.part", "ggml.bin", "ggml-\xFF.bin", "x.bin"}) {
        testing::write_file(dir_ / name, "data");
    }
    fs::create_directory(dir_ / "writer");
    fs::create_directory(dir_ / "ggml-folder.bin");
    fs::create_symlink(dir_ / "notes.txt", dir_ / "ggml-old.bin");

    remove_stale_models(store_);

    for (const char* kept : {"main.bin", "ggml-vad.bin", "notes.txt", "ggml.bin", "x.bin", "writer",
                             "ggml-folder.bin", "ggml-old.bin"}) {
        // Looks at the link itself, so the kept ggml-old.bin is checked as an entry and not
        // through notes.txt.
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / kept))) << kept;
    }
    for (const char* removed :
         {"ggml-base.bin", "old.gguf", ".main.bin.part", ".other.part", "ggml-\xFF.bin"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / removed))) << removed;
    }
}

TEST(RemoveStaleModels, AFolderThatCannotBeListedIsNoError) {
    testing::TempDir dir;
    // A file where the folder should be cannot be listed, whoever runs the test (root lists any folder).
    const std::filesystem::path not_a_folder = dir / "ggml-base.bin";
    testing::write_file(not_a_folder, "weights");
    // The path that stands in for the folder is itself named like a stale model, so the check
    // below also shows that the step doesn't delete the store's own path.
    remove_stale_models(ModelStore(not_a_folder, {{"", "", "a.bin", 1}}));
    EXPECT_EQ(testing::read_file(not_a_folder), "weights");

    // A missing folder ends the step as quietly, and is not made.
    remove_stale_models(ModelStore(dir / "models", {{"", "", "a.bin", 1}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "models"));
}

TEST(DownloadIoError, AFullDiskIsADownloadFailure) {
    // A full disk gets its own download reason, with advice the user can act on; other errors,
    // such as a refused permission, go through the general I/O mapping.
    const base::AppError full = download_io_error(std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(full, base::model_download_failed(base::ModelDownloadReason::DiskFull));
    EXPECT_EQ(full.message(),
              "There isn't enough free disk space for the model. Free up some space and try again");
    EXPECT_EQ(download_io_error(std::make_error_code(std::errc::permission_denied)),
              base::app_error_from_io(base::IoErrorKind::PermissionDenied));
}

TEST(Sha256, MatchesTheStandardVectorsWholeAndInPieces) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Feeding "a" and then "bc" must give the digest of "abc". A download hashes its content as it
    // arrives, so the result may not depend on where the pieces were cut.
    Sha256 pieces;
    pieces.update(std::string_view("a"));
    pieces.update(std::string_view("bc"));
    EXPECT_EQ(pieces.finish_hex(), sha256_hex("abc"));
}

}  // namespace
}  // namespace quorvale::pipeline
