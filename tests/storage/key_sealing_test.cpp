#include "storage/key_sealing.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/memory_keyring.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using testing::MemoryKeyring;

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

TEST(SealingKeyring, ValuesSealedUnderTheKeyringAreNeverOpenedWithAnotherKey) {
    TempDir dir;
    MemoryKeyring keyring;
    auto desktop = load_key_sealer(dir.path(), &keyring);
    ASSERT_TRUE(desktop);
    const std::vector<std::string> sealed{desktop->seal("under the keyring")};
    const base::AppError unavailable(base::AppError::Kind::KeyStore, std::string(keyring_unavailable_reason));

    keyring.answers = false;
    auto locked = load_key_sealer(dir.path(), &keyring, sealed);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), unavailable);
    EXPECT_FALSE(fs::exists(dir / std::string(sealing_key_file_name)));

    // A key file that opens some but not all of the values does not do either.
    auto file_only = load_key_sealer(dir.path(), nullptr);
    ASSERT_TRUE(file_only);
    const std::vector<std::string> mixed{file_only->seal("under the file key"), sealed.front()};
    EXPECT_EQ(load_key_sealer(dir.path(), &keyring, mixed).error(), unavailable);
    auto file_values = load_key_sealer(dir.path(), &keyring, std::span(mixed).first(1));
    ASSERT_TRUE(file_values);
    EXPECT_EQ(file_values->open(mixed.front()).secret, "under the file key");

    keyring.answers = true;
    auto back = load_key_sealer(dir.path(), &keyring, mixed);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->open(sealed.front()).secret, "under the keyring");
}

}  // namespace
}  // namespace quorvale::storage
