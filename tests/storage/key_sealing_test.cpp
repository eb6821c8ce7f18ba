#include "storage/key_sealing.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A secret store in memory; `answers` false makes it behave like a desktop without one.
class MemoryKeyring final : public platform::SecretKeyring {
public:
    bool answers = true;
    std::optional<std::string> stored;

    base::Result<std::optional<std::string>> lookup_sealing_key() override {
        if (!answers) {
            return base::fail(base::io_error("no secret service"));
        }
        return stored;
    }
    base::Status store_sealing_key(std::string_view key_text) override {
        if (!answers) {
            return base::fail(base::io_error("no secret service"));
        }
        stored = std::string(key_text);
        return {};
    }
};

TEST(KeySealer, SealsWithFreshNoncesAndOpensAgain) {
    const KeySealer sealer({SealingKey::random()});
    const std::string first = sealer.seal("sk-ant-secret-value");
    const std::string second = sealer.seal("sk-ant-secret-value");
    EXPECT_TRUE(is_sealed_value(first));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find("secret"), std::string::npos);
    const auto opened = sealer.open(first);
    EXPECT_EQ(opened.state, KeySealer::State::opened);
    EXPECT_EQ(opened.secret, "sk-ant-secret-value");
    EXPECT_EQ(sealer.open(sealer.seal("")).secret, "");
}

TEST(KeySealer, PlainValuesStayPlainAndForeignOnesAreUnreadable) {
    const KeySealer sealer({SealingKey::random()});
    const KeySealer other({SealingKey::random()});
    EXPECT_EQ(sealer.open("sk-plain-value").state, KeySealer::State::plain);
    EXPECT_EQ(sealer.open("sk-plain-value").secret, "sk-plain-value");
    EXPECT_EQ(sealer.open(other.seal("x")).state, KeySealer::State::unreadable);

    std::string damaged = sealer.seal("value");
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(sealer.open(damaged).state, KeySealer::State::unreadable);
    EXPECT_EQ(sealer.open(std::string(sealed_value_prefix) + "not base64!").state,
              KeySealer::State::unreadable);
    EXPECT_EQ(sealer.open(std::string(sealed_value_prefix)).state, KeySealer::State::unreadable);
}

TEST(KeySealer, OpensWithAnyOfItsKeys) {
    const SealingKey old_key = SealingKey::random();
    const std::string sealed_before = KeySealer({old_key}).seal("old");
    const KeySealer sealer({SealingKey::random(), old_key});
    EXPECT_EQ(sealer.open(sealed_before).secret, "old");
}

TEST(SealingKeyFile, MadeOnceWithOwnerOnlyModeAndReused) {
    TempDir dir;
    auto first = load_key_sealer(dir.path(), nullptr);
    ASSERT_TRUE(first);
    const fs::path key_file = dir / std::string(sealing_key_file_name);
    EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string sealed = first->seal("value");

    auto second = load_key_sealer(dir.path(), nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->open(sealed).secret, "value");
}

TEST(SealingKeyFile, DamagedFileIsAnErrorAndIsKept) {
    TempDir dir;
    const fs::path key_file = dir / std::string(sealing_key_file_name);
    write_file(key_file, "not a key");
    EXPECT_FALSE(load_key_sealer(dir.path(), nullptr));
    EXPECT_EQ(read_file(key_file), "not a key");
}

TEST(SealingKeyring, KeyLivesInTheSecretStoreWhenOneAnswers) {
    TempDir dir;
    MemoryKeyring keyring;
    auto sealer = load_key_sealer(dir.path(), &keyring);
    ASSERT_TRUE(sealer);
    ASSERT_TRUE(keyring.stored);
    EXPECT_FALSE(fs::exists(dir / std::string(sealing_key_file_name)));
    const std::string sealed = sealer->seal("value");

    auto again = load_key_sealer(dir.path(), &keyring);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->open(sealed).secret, "value");
}

TEST(SealingKeyring, FallsBackToTheFileAndStillOpensItsValuesLater) {
    TempDir dir;
    MemoryKeyring keyring;
    keyring.answers = false;
    auto headless = load_key_sealer(dir.path(), &keyring);
    ASSERT_TRUE(headless);
    EXPECT_TRUE(fs::exists(dir / std::string(sealing_key_file_name)));
    const std::string sealed_headless = headless->seal("from the file key");

    keyring.answers = true;
    auto desktop = load_key_sealer(dir.path(), &keyring);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->open(sealed_headless).secret, "from the file key");
    const std::string sealed_desktop = desktop->seal("from the keyring key");
    EXPECT_EQ(headless->open(sealed_desktop).state, KeySealer::State::unreadable);
}

}  // namespace
}  // namespace quorvale::storage
