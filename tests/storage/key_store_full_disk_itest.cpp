// The key store on a disk that is full: a small file system mounted over its folder.

#include <gtest/gtest.h>

#include <fstream>

#include "storage/key_store.hpp"
#include "support/small_file_system.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;

void fill_up(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
}

// Whether the sealing key is new (in its own file, where no keyring answers) or already there, a save
// that cannot be written fails with "write" and leaves the key unset.
TEST(KeyStoreFullDisk, ASaveThatCannotBeWrittenFailsWithWrite) {
    for (const bool key_made_before : {false, true}) {
        SCOPED_TRACE(key_made_before ? "sealing key made before" : "sealing key made at the save");
        testing::TempDir dir;
        testing::SmallFileSystem disk(dir.path() / "app", 64 * 1024);
        if (disk.problem()) {
            GTEST_SKIP() << *disk.problem();
        }
        FileKeyStore store(dir.path() / "app" / "keys.json", nullptr);
        if (key_made_before) {
            ASSERT_TRUE(store.set_key(base::Provider::openai, "sk-proj-0123456789abcdef"));
        }
        fill_up(dir.path() / "app");
        const auto saved = store.set_key(base::Provider::anthropic, "sk-ant-api03-abcdefghijklmnop");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), base::AppError(base::AppError::Kind::KeyStore, "write"));
        EXPECT_EQ(saved.error().message(), "Could not read or save the API key file (write)");
        FileKeyStore again(dir.path() / "app" / "keys.json", nullptr);
        const auto read = again.get_key(base::Provider::anthropic);
        ASSERT_TRUE(read) << read.error().diagnostic();
        EXPECT_FALSE(read->has_value());
    }
}

}  // namespace
}  // namespace quorvale::storage
