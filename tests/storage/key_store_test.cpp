#include "storage/key_store.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "fakes/memory_keyring.hpp"
#include "storage/api_key_check.hpp"
#include "storage/key_sealing.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using base::Provider;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string anthropic_key = "sk-ant-api03-abcdefghijklmnop";
const std::string openai_key = "sk-proj-0123456789abcdef";

// The value of a successful read; a failed read shows as "<error>".
std::optional<std::string> got(const base::Result<std::optional<std::string>>& read) {
    EXPECT_TRUE(read.has_value()) << read.error().diagnostic();
    return read ? *read : std::optional<std::string>("<error>");
}

class KeyStoreFile : public ::testing::Test {
protected:
    fs::path keys() const { return dir_ / "app" / "keys.json"; }
    FileKeyStore store() { return FileKeyStore(keys(), nullptr); }
    nlohmann::ordered_json stored() { return nlohmann::ordered_json::parse(read_file(keys())); }

    TempDir dir_;
};

TEST_F(KeyStoreFile, MissingFileIsAnEmptyStore) {
    auto keys_store = store();
    for (const Provider provider : {Provider::openai, Provider::anthropic, Provider::openai_writing}) {
        EXPECT_EQ(got(keys_store.get_key(provider)), std::optional<std::string>());
    }
    EXPECT_EQ(got(keys_store.get_proxy_password()), std::optional<std::string>());
    EXPECT_TRUE(keys_store.clear_key(Provider::openai));
    EXPECT_TRUE(keys_store.set_proxy_password(std::nullopt));
    EXPECT_FALSE(fs::exists(keys()));
}

TEST_F(KeyStoreFile, EntriesInByteOrderSealedAndOwnerOnly) {
    auto keys_store = store();
    ASSERT_TRUE(keys_store.set_key(Provider::openai_writing, "sk-writing-key-123"));
    ASSERT_TRUE(keys_store.set_proxy_password("hunter2 with spaces"));
    ASSERT_TRUE(keys_store.set_key(Provider::openai, openai_key));
    ASSERT_TRUE(keys_store.set_key(Provider::anthropic, anthropic_key));

    const std::string text = read_file(keys());
    std::vector<std::string> names;
    const auto file = stored();
    for (const auto& [name, value] : file.items()) {
        names.push_back(name);
        EXPECT_TRUE(is_sealed_value(value.get<std::string>())) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"anthropic", "openai", "openai_writing", "proxy_password"}));
    for (const std::string& secret :
         {anthropic_key, openai_key, std::string("sk-writing-key-123"), std::string("hunter2")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    EXPECT_TRUE(text.starts_with("{\n  \"anthropic\": \""));
    EXPECT_TRUE(text.ends_with("\"\n}"));
    EXPECT_EQ(fs::status(keys()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(got(keys_store.get_key(Provider::anthropic)), anthropic_key);
    EXPECT_EQ(got(keys_store.get_key(Provider::openai)), openai_key);
    EXPECT_EQ(got(keys_store.get_proxy_password()), "hunter2 with spaces");
    // A second store object reads the same file with the same sealing key.
    EXPECT_EQ(got(store().get_key(Provider::openai_writing)), "sk-writing-key-123");
}

TEST_F(KeyStoreFile, EmptyStoreIsWrittenAsEmptyObject) {
    auto keys_store = store();
    ASSERT_TRUE(keys_store.set_key(Provider::openai, openai_key));
    ASSERT_TRUE(keys_store.clear_key(Provider::openai));
    EXPECT_EQ(read_file(keys()), "{}");
}

TEST_F(KeyStoreFile, PlainValuesAreReadAndSealedOnTheNextSave) {
    fs::create_directories(keys().parent_path());
    write_file(keys(), "{\"openai\": \"" + openai_key + "\", \"custom\": \"kept value\", \"openai\": \"" +
                           openai_key + "\"}\n ");
    auto keys_store = store();
    EXPECT_EQ(got(keys_store.get_key(Provider::openai)), openai_key);
    ASSERT_TRUE(keys_store.set_key(Provider::anthropic, anthropic_key));

    const auto file = stored();
    EXPECT_EQ(file.size(), 3u);
    for (const auto& [name, value] : file.items()) {
        EXPECT_TRUE(is_sealed_value(value.get<std::string>())) << name;
    }
    EXPECT_EQ(read_file(keys()).find("kept value"), std::string::npos);
    EXPECT_EQ(got(keys_store.get_key(Provider::openai)), openai_key);
}

TEST_F(KeyStoreFile, InvalidStoredKeysReadAsNoneButStay) {
    fs::create_directories(keys().parent_path());
    write_file(
        keys(),
        R"({"anthropic": "sk-1234", "openai": "sk-abc def-ghijk", "openai_writing": "  sk-trimmed-key  "})");
    auto keys_store = store();
    EXPECT_EQ(got(keys_store.get_key(Provider::anthropic)), std::optional<std::string>());
    EXPECT_EQ(got(keys_store.get_key(Provider::openai)), std::optional<std::string>());
    EXPECT_EQ(got(keys_store.get_key(Provider::openai_writing)), "sk-trimmed-key");
    ASSERT_TRUE(keys_store.clear_key(Provider::anthropic));
    const auto file = stored();
    EXPECT_FALSE(file.contains("anthropic"));
    EXPECT_TRUE(file.contains("openai"));
}

TEST_F(KeyStoreFile, SameProxyPasswordLeavesTheFileUntouched) {
    auto keys_store = store();
    ASSERT_TRUE(keys_store.set_proxy_password("secret-pass"));
    const std::string before = read_file(keys());
    ASSERT_TRUE(keys_store.set_proxy_password("secret-pass"));
    EXPECT_EQ(read_file(keys()), before);

    ASSERT_TRUE(keys_store.set_proxy_password("other-pass"));
    EXPECT_EQ(got(keys_store.get_proxy_password()), "other-pass");
    ASSERT_TRUE(keys_store.set_proxy_password(""));
    EXPECT_EQ(got(keys_store.get_proxy_password()), std::optional<std::string>());
    EXPECT_FALSE(stored().contains("proxy_password"));
}

TEST_F(KeyStoreFile, DamagedFileFailsReadsAndIsKeptAsideWhenAKeyIsSavedOrCleared) {
    fs::create_directories(keys().parent_path());
    const std::string damaged[] = {"[\"sk-1234567890\"]", "{\"openai\": 5}", "{\"openai\": \"a\"} trailing",
                                   "{\"a\": \"\xFF\"}"};
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(damaged[i]);
        const std::string& content = damaged[i];
        write_file(keys(), content);
        auto keys_store = store();
        EXPECT_EQ(keys_store.get_key(Provider::openai).error(),
                  AppError(AppError::Kind::KeyStore, "corrupt"));
        // The proxy password is saved with the settings, whose answer cannot say that a file was moved.
        EXPECT_EQ(keys_store.set_proxy_password("pw").error().code(), "key_store_error");
        EXPECT_EQ(read_file(keys()), content);

        // Each damaged file gets a name of its own; none is ever overwritten.
        const fs::path kept =
            dir_ / "app" /
            (i == 0 ? std::string("keys.json.corrupt") : "keys.json.corrupt-" + std::to_string(i + 1));
        auto change = i % 2 == 0 ? keys_store.set_key(Provider::openai, openai_key)
                                 : keys_store.clear_key(Provider::anthropic);
        ASSERT_TRUE(change) << change.error().diagnostic();
        EXPECT_EQ(change->damaged_file_kept, kept);
        EXPECT_EQ(read_file(kept), content);
        EXPECT_EQ(got(keys_store.get_key(Provider::openai)),
                  i % 2 == 0 ? std::optional<std::string>(openai_key) : std::nullopt);
        // The new file is sound, so the next change keeps nothing aside.
        auto next = keys_store.set_key(Provider::anthropic, anthropic_key);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->damaged_file_kept, std::nullopt);
    }
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        const std::string name = i == 0 ? "keys.json.corrupt" : "keys.json.corrupt-" + std::to_string(i + 1);
        EXPECT_EQ(read_file(dir_ / "app" / name), damaged[i]);
    }
}

TEST_F(KeyStoreFile, KeysSealedUnderALockedKeyringAreAnErrorUntilItAnswersAgain) {
    testing::MemoryKeyring keyring;
    auto shared = std::shared_ptr<platform::SecretKeyring>(&keyring, [](auto*) {});
    ASSERT_TRUE(FileKeyStore(keys(), shared).set_key(Provider::openai, openai_key));
    const std::string before = read_file(keys());

    // A later start with the keyring locked or gone.
    keyring.answers = false;
    FileKeyStore later(keys(), shared);
    const AppError unavailable(AppError::Kind::KeyStore, std::string(keyring_unavailable_reason));
    EXPECT_EQ(later.get_key(Provider::openai).error(), unavailable);
    EXPECT_EQ(later.set_key(Provider::anthropic, anthropic_key).error(), unavailable);
    EXPECT_EQ(later.clear_key(Provider::openai).error(), unavailable);
    EXPECT_EQ(later.get_key(Provider::openai).error().message(),
              "Could not read or save the API key file (keyring_unavailable)");
    EXPECT_EQ(read_file(keys()), before);
    EXPECT_FALSE(fs::exists(keys().parent_path() / std::string(sealing_key_file_name)));

    keyring.answers = true;
    EXPECT_EQ(got(later.get_key(Provider::openai)), openai_key);
    ASSERT_TRUE(later.set_key(Provider::anthropic, anthropic_key));
    EXPECT_EQ(got(later.get_key(Provider::anthropic)), anthropic_key);
}

// A secret store whose first keyring holds its answer to the store call, as the desktop does while it asks
// for the new keyring's password, until the test answers for the user.
class PromptingKeyring final : public platform::SecretKeyring {
public:
    base::Result<std::optional<std::string>> lookup_sealing_key() override {
        return memory_.lookup_sealing_key();
    }
    base::Status store_sealing_key(std::string_view key_text) override {
        std::unique_lock lock(mutex_);
        asking_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return answer_.has_value(); });
        if (!*answer_) {
            return base::fail(base::io_error("the prompt was dismissed"));
        }
        return memory_.store_sealing_key(key_text);
    }

    bool wait_until_asking() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, testing::scaled(std::chrono::seconds(10)), [&] { return asking_; });
    }
    void answer(bool accepted) {
        std::lock_guard lock(mutex_);
        answer_ = accepted;
        changed_.notify_all();
    }

private:
    testing::MemoryKeyring memory_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asking_ = false;
    std::optional<bool> answer_;
};

TEST_F(KeyStoreFile, OtherOperationsAreAnsweredWhileTheKeyringAsksAndADismissedPromptFallsBackToTheFile) {
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "dismissed");
        fs::remove_all(dir_ / "app");
        auto keyring = std::make_shared<PromptingKeyring>();
        FileKeyStore keys_store(keys(), keyring);
        auto saving = std::async(std::launch::async,
                                 [&] { return keys_store.set_key(Provider::anthropic, anthropic_key); });
        ASSERT_TRUE(keyring->wait_until_asking());

        auto others = std::async(std::launch::async, [&] {
            EXPECT_EQ(got(keys_store.get_key(Provider::openai)), std::optional<std::string>());
            EXPECT_EQ(got(keys_store.get_proxy_password()), std::optional<std::string>());
            EXPECT_TRUE(keys_store.clear_key(Provider::openai));
        });
        const bool answered =
            others.wait_for(testing::scaled(std::chrono::seconds(10))) == std::future_status::ready;
        keyring->answer(accepted);
        EXPECT_TRUE(answered) << "the other operations waited for the prompt";
        auto saved = saving.get();
        ASSERT_TRUE(saved) << saved.error().diagnostic();
        EXPECT_EQ(got(keys_store.get_key(Provider::anthropic)), anthropic_key);
        EXPECT_EQ(fs::exists(dir_ / "app" / sealing_key_file_name), !accepted);
        others.get();
    }
}

TEST_F(KeyStoreFile, LinkOrFolderIsUnreadable) {
    fs::create_directories(dir_ / "elsewhere");
    fs::create_directories(keys().parent_path());
    write_file(dir_ / "elsewhere" / "keys.json", "{\"openai\": \"" + openai_key + "\"}");
    fs::create_symlink(dir_ / "elsewhere" / "keys.json", keys());
    auto keys_store = store();
    EXPECT_EQ(keys_store.get_key(Provider::openai).error(), AppError(AppError::Kind::KeyStore, "unreadable"));
    EXPECT_EQ(keys_store.set_key(Provider::anthropic, anthropic_key).error(),
              AppError(AppError::Kind::KeyStore, "unreadable"));
    EXPECT_TRUE(fs::is_symlink(keys()));
    EXPECT_EQ(read_file(dir_ / "elsewhere" / "keys.json"), "{\"openai\": \"" + openai_key + "\"}");
}

TEST_F(KeyStoreFile, ValueThatLooksSealedIsStillSealed) {
    auto keys_store = store();
    const std::string tricky = std::string(sealed_value_prefix) + "plain-looking-secret";
    ASSERT_TRUE(keys_store.set_proxy_password(tricky));
    EXPECT_EQ(read_file(keys()).find("plain-looking-secret"), std::string::npos);
    EXPECT_EQ(got(keys_store.get_proxy_password()), tricky);
}

TEST_F(KeyStoreFile, ValueSealedElsewhereReadsAsNoneAndSurvives) {
    fs::create_directories(keys().parent_path());
    const std::string foreign = KeySealer({SealingKey::random()}).seal(openai_key);
    write_file(keys(), "{\"openai\": \"" + foreign + "\"}");
    auto keys_store = store();
    EXPECT_EQ(got(keys_store.get_key(Provider::openai)), std::optional<std::string>());
    ASSERT_TRUE(keys_store.set_key(Provider::anthropic, anthropic_key));
    EXPECT_EQ(stored()["openai"], foreign);
}

TEST_F(KeyStoreFile, FolderIsCreatedOnFirstSave) {
    FileKeyStore deep(dir_ / "a" / "b" / "keys.json", nullptr);
    ASSERT_TRUE(deep.set_key(Provider::openai, openai_key));
    EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / "keys.json"));
    EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / std::string(sealing_key_file_name)));
}

struct ApiKeyCase {
    std::string_view input;
    std::optional<std::string_view> expected;
    friend std::ostream& operator<<(std::ostream& out, const ApiKeyCase& c) {
        return out << c.input.size() << "-bytes";
    }
};

class ApiKeyCheck : public ::testing::TestWithParam<ApiKeyCase> {};

TEST_P(ApiKeyCheck, TrimsAndChecks) {
    auto result = validate_api_key(GetParam().input);
    if (GetParam().expected) {
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, *GetParam().expected);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), AppError(AppError::Kind::InvalidApiKey));
    }
}

const std::string max_key(512, 'k');
const std::string too_long_key(513, 'k');

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiKeyCheck,
    ::testing::Values(ApiKeyCase{"sk-12345", "sk-12345"}, ApiKeyCase{"sk-1234", std::nullopt},
                      ApiKeyCase{" \tsk-12345678\n", "sk-12345678"}, ApiKeyCase{"sk-1234 5678", std::nullopt},
                      ApiKeyCase{"sk-1234\x7f"
                                 "5678",
                                 std::nullopt},
                      ApiKeyCase{"sk-1234\xC2\x85"
                                 "5678",
                                 std::nullopt},
                      ApiKeyCase{"sk-1234\xE2\x80\x83"
                                 "5678",
                                 std::nullopt},
                      ApiKeyCase{max_key, max_key}, ApiKeyCase{too_long_key, std::nullopt}));

}  // namespace
}  // namespace quorvale::storage
