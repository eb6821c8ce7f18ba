#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/fd_io.hpp"
#include "platform/child_process.hpp"
#include "platform/secret_keyring.hpp"
#include "storage/key_sealing.hpp"
#include "storage/key_store.hpp"
#include "support/child_process.hpp"
#include "support/dbus_daemon.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::PrivateDbusDaemon;
using testing::read_file;
using testing::TempDir;

constexpr const char* keyring_daemon = "/usr/bin/gnome-keyring-daemon";

// A real Secret Service: gnome-keyring on a private bus, its login keyring made and unlocked with a
// password on standard input. libsecret keeps its bus connection for the whole process, so the test
// process is pointed at this bus before anything asks; ctest runs each test in a process of its own.
class SecretService : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(keyring_daemon, X_OK) != 0) {
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (scripts/setup installs it)";
        }
        if (!bus_.running()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
        platform::ChildOptions options;
        options.program = keyring_daemon;
        options.arguments = {"--foreground", "--unlock", "--components=secrets"};
        options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                               {"HOME", home_.path().string()},
                               {"XDG_DATA_HOME", (home_ / "data").string()},
                               {"XDG_RUNTIME_DIR", home_.path().string()},
                               {"DISPLAY", std::nullopt}};
        options.input = platform::ChildStdio::pipe;
        auto started = platform::ChildProcess::spawn(options);
        ASSERT_TRUE(started) << started.error().message();
        daemon_.emplace(std::move(*started));
        platform::UniqueFd password = daemon_->take_input();
        ASSERT_FALSE(base::write_all(password.get(), "quorvale-test"));
        password.reset();

        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        keyring_ = platform::make_secret_keyring();
        // The daemon takes its bus name shortly after it starts.
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
        while (!keyring_->lookup_sealing_key() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(keyring_->lookup_sealing_key()) << "the Secret Service did not answer";
    }

    PrivateDbusDaemon bus_;
    TempDir home_;
    TempDir app_data_;
    std::optional<platform::ChildProcess> daemon_;
    std::shared_ptr<platform::SecretKeyring> keyring_;
};

TEST_F(SecretService, KeepsTheSealingKey) {
    auto none = keyring_->lookup_sealing_key();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    ASSERT_TRUE(keyring_->store_sealing_key("a-key-text"));
    auto found = keyring_->lookup_sealing_key();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(**found, "a-key-text");
}

TEST_F(SecretService, KeyStoreSealsUnderTheKeyringKeyWithoutAKeyFile) {
    FileKeyStore store(app_data_ / "keys.json", keyring_);
    ASSERT_TRUE(store.set_key(base::Provider::anthropic, "sk-ant-api03-abcdefghijkl"));
    EXPECT_FALSE(fs::exists(app_data_ / std::string(sealing_key_file_name)));
    EXPECT_EQ(read_file(app_data_ / "keys.json").find("abcdefghijkl"), std::string::npos);

    auto stored_key = keyring_->lookup_sealing_key();
    ASSERT_TRUE(stored_key && stored_key->has_value());

    FileKeyStore again(app_data_ / "keys.json", keyring_);
    auto key = again.get_key(base::Provider::anthropic);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, "sk-ant-api03-abcdefghijkl");
}

TEST_F(SecretService, KeysSealedUnderALockedKeyringAreAnErrorAndNoOtherKeyIsMade) {
    ASSERT_TRUE(FileKeyStore(app_data_ / "keys.json", keyring_)
                    .set_key(base::Provider::openai, "sk-proj-locked-abcdefgh"));
    const std::string before = read_file(app_data_ / "keys.json");
    ASSERT_EQ(testing::run_command({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                                    "--object-path", "/org/freedesktop/secrets", "--method",
                                    "org.freedesktop.Secret.Service.Lock",
                                    "['/org/freedesktop/secrets/collection/login']"}),
              0);

    // The lookup says the keyring is locked instead of answering that it holds no key.
    auto locked = keyring_->lookup_sealing_key();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), "the keyring is locked");

    FileKeyStore later(app_data_ / "keys.json", keyring_);
    const base::AppError unavailable(base::AppError::Kind::KeyStore, std::string(keyring_unavailable_reason));
    EXPECT_EQ(later.get_key(base::Provider::openai).error(), unavailable);
    EXPECT_EQ(later.set_key(base::Provider::anthropic, "sk-ant-api03-abcdefghijkl").error(), unavailable);
    EXPECT_EQ(read_file(app_data_ / "keys.json"), before);
    EXPECT_FALSE(fs::exists(app_data_ / std::string(sealing_key_file_name)));
}

}  // namespace
}  // namespace quorvale::storage
