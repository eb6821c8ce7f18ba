#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "fakes/memory_keyring.hpp"
#include "storage/key_store.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* invalid_key =
    R"({"code":"invalid_api_key","message":"That does not look like an API key"})";

std::string status_text(bool openai, bool anthropic, bool writing) {
    return nlohmann::ordered_json{{"openai", openai}, {"anthropic", anthropic}, {"openai_writing", writing}}
        .dump();
}

// The key commands through the door over the real key file, sealed with a key file of its own or with a
// keyring the test can lock.
class KeyCommandsTest : public testing::CoreFixture {
protected:
    KeyCommandsTest() {
        auto built = parts(std::make_shared<testing::HeldJobSpawner>());
        built.keys = store;
        core = app_core_arc(std::move(built));
        shell->states().manage(core);
    }

    std::string set(std::string_view provider, std::string_view key) {
        const auto outcome =
            harness.call("set_api_key", nlohmann::json{{"provider", provider}, {"key", key}}.dump());
        EXPECT_TRUE(outcome.handled);
        return outcome.text;
    }
    std::optional<std::string> stored(base::Provider provider) { return store->get_key(provider).value(); }
    std::string file_text() { return fs::exists(keys_path) ? testing::read_file(keys_path) : "<none>"; }

    fs::path keys_path = dir / "keys" / "keys.json";
    testing::MemoryKeyring keyring;
    std::shared_ptr<storage::FileKeyStore> store = std::make_shared<storage::FileKeyStore>(
        keys_path, std::shared_ptr<platform::SecretKeyring>(&keyring, [](auto*) {}));
    std::shared_ptr<AppCore> core;
    AppCommands commands{2};
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(KeyCommandsTest, KeysAreMeasuredInBytesAndStoredTrimmed) {
    const std::string euro = "\u20ac";  // three bytes
    const auto repeat = [](const std::string& piece, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += piece;
        }
        return text;
    };
    struct Case {
        std::string name;
        std::string key;
        std::optional<std::string> accepted;  // none: refused
    };
    const Case cases[] = {
        {"7 bytes", "sk-1234", std::nullopt},
        {"8 bytes", "sk-12345", "sk-12345"},
        {"512 bytes", std::string(512, 'k'), std::string(512, 'k')},
        {"513 bytes", std::string(513, 'k'), std::nullopt},
        {"170 three-byte characters", repeat(euro, 170), repeat(euro, 170)},
        {"171 three-byte characters are 513 bytes", repeat(euro, 171), std::nullopt},
        {"a trailing line break", "sk-proj-abcdefgh\n", "sk-proj-abcdefgh"},
        {"spaces around and a CRLF", "  sk-proj-spaced1\r\n", "sk-proj-spaced1"},
        {"512 bytes once trimmed", " " + std::string(512, 'w') + "\n", std::string(512, 'w')},
        {"a space inside", "sk-proj abcdefgh", std::nullopt},
        {"a tab inside", "sk-proj\tabcdefgh", std::nullopt},
        {"a no-break space inside", "sk-proj\u00a0abcdefgh", std::nullopt},
        {"DEL inside",
         "sk-proj\x7f"
         "abcdefgh",
         std::nullopt},
        {"only white space", " \n\t ", std::nullopt},
    };
    ASSERT_EQ(set("openai", "sk-earlier-key-1"), status_text(true, false, false));
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string before = file_text();
        const std::string answer = set("openai", each.key);
        if (!each.accepted) {
            EXPECT_EQ(answer, invalid_key);
            EXPECT_EQ(file_text(), before);
            continue;
        }
        EXPECT_EQ(answer, status_text(true, false, false));
        EXPECT_EQ(stored(base::Provider::openai), each.accepted);
        EXPECT_EQ(file_text().find(*each.accepted), std::string::npos);  // sealed, never in clear text
        ASSERT_EQ(set("openai", "sk-earlier-key-1"), status_text(true, false, false));
    }
    EXPECT_EQ(stored(base::Provider::openai), "sk-earlier-key-1");
}

TEST_F(KeyCommandsTest, EachProviderHasItsOwnEntryAndClearingAMissingKeyWritesNothing) {
    EXPECT_EQ(harness.call("api_key_status").text, status_text(false, false, false));
    EXPECT_EQ(harness.call("clear_api_key", R"({"provider":"anthropic"})").text,
              status_text(false, false, false));
    EXPECT_FALSE(fs::exists(keys_path));

    EXPECT_EQ(set("openai_writing", "sk-writing-0001"), status_text(false, false, true));
    EXPECT_EQ(set("anthropic", "sk-ant-api03-0001"), status_text(false, true, true));
    const std::string before = file_text();
    EXPECT_EQ(harness.call("clear_api_key", R"({"provider":"openai"})").text, status_text(false, true, true));
    EXPECT_EQ(file_text(), before);
    EXPECT_EQ(harness.call("clear_api_key", R"({"provider":"openai_writing"})").text,
              status_text(false, true, false));
    EXPECT_EQ(stored(base::Provider::anthropic), "sk-ant-api03-0001");

    // A provider outside the three is the frame's refusal, and nothing is stored.
    const auto refused = harness.call("set_api_key", R"({"provider":"claude","key":"sk-claude-0001"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with(R"("invalid args `provider` for command `set_api_key`: )"))
        << refused.text;
    EXPECT_EQ(harness.call("api_key_status").text, status_text(false, true, false));
}

TEST_F(KeyCommandsTest, AHandWrittenKeyThatBreaksTheRulesShowsAsAbsent) {
    fs::create_directories(keys_path.parent_path());
    testing::write_file(keys_path, R"({"anthropic": "sk-1234", "openai": "  sk-hand-written-1  "})");
    EXPECT_EQ(harness.call("api_key_status").text, status_text(true, false, false));
    EXPECT_EQ(stored(base::Provider::anthropic), std::nullopt);
}

TEST_F(KeyCommandsTest, ADamagedKeyFileIsKeptAsideWhenAKeyIsSavedAndTheAnswerSaysWhere) {
    fs::create_directories(keys_path.parent_path());
    testing::write_file(keys_path, "{\"openai\": ");
    const std::string corrupt =
        R"j({"code":"key_store_error","message":"Could not read or save the API key file (corrupt)"})j";
    EXPECT_EQ(harness.call("api_key_status").text, corrupt);

    const fs::path kept = keys_path.parent_path() / "keys.json.corrupt";
    EXPECT_EQ(set("anthropic", "sk-ant-api03-0002"),
              R"({"openai":false,"anthropic":true,"openai_writing":false,"damagedFileKept":)" +
                  nlohmann::json(kept.string()).dump() + "}");
    EXPECT_EQ(testing::read_file(kept), "{\"openai\": ");
    EXPECT_EQ(harness.call("api_key_status").text, status_text(false, true, false));

    // Clearing from a damaged file does the same, and the first kept file stays as it was.
    testing::write_file(keys_path, "not json");
    auto answer = nlohmann::json::parse(harness.call("clear_api_key", R"({"provider":"openai"})").text);
    EXPECT_EQ(answer["damagedFileKept"], (keys_path.parent_path() / "keys.json.corrupt-2").string());
    EXPECT_EQ(answer["anthropic"], false);
    EXPECT_EQ(testing::read_file(kept), "{\"openai\": ");
    EXPECT_EQ(file_text(), "{}");
}

TEST_F(KeyCommandsTest, KeysSealedUnderALockedKeyringAnswerAKeyStoreErrorUntilItOpens) {
    ASSERT_EQ(set("openai", "sk-proj-locked-1"), status_text(true, false, false));
    const std::string before = file_text();

    // The program starts again while the keyring is locked.
    keyring.answers = false;
    shell->states().clear();
    auto built = parts(std::make_shared<testing::HeldJobSpawner>());
    store = std::make_shared<storage::FileKeyStore>(
        keys_path, std::shared_ptr<platform::SecretKeyring>(&keyring, [](auto*) {}));
    built.keys = store;
    core = app_core_arc(std::move(built));
    shell->states().manage(core);

    const std::string locked =
        R"j({"code":"key_store_error","message":"Could not read or save the API key file (keyring_unavailable)"})j";
    EXPECT_EQ(harness.call("api_key_status").text, locked);
    EXPECT_EQ(set("anthropic", "sk-ant-api03-0003"), locked);
    EXPECT_EQ(harness.call("clear_api_key", R"({"provider":"openai"})").text, locked);
    EXPECT_EQ(file_text(), before);
    EXPECT_FALSE(fs::exists(keys_path.parent_path() / "keys.key"));

    keyring.answers = true;
    EXPECT_EQ(harness.call("api_key_status").text, status_text(true, false, false));
    EXPECT_EQ(stored(base::Provider::openai), "sk-proj-locked-1");
}

TEST_F(KeyCommandsTest, TheAnswerSaysWhenTheKeysAreSealedUnderTheKeyFileRatherThanTheKeyring) {
    struct Case {
        const char* desktop;
        bool answers;
        bool keeps;
        bool in_file;
    };
    const Case cases[] = {
        {"a keyring that keeps the key", true, true, false},
        {"a keyring whose password prompt was cancelled", true, false, true},
        {"no keyring", false, true, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.desktop);
        fs::remove_all(keys_path.parent_path());
        keyring.stored.reset();
        keyring.answers = each.answers;
        keyring.keeps = each.keeps;
        store = std::make_shared<storage::FileKeyStore>(
            keys_path, std::shared_ptr<platform::SecretKeyring>(&keyring, [](auto*) {}));
        shell->states().clear();
        auto built = parts(std::make_shared<testing::HeldJobSpawner>());
        built.keys = store;
        core = app_core_arc(std::move(built));
        shell->states().manage(core);

        // Nothing sealed yet: nothing to say.
        EXPECT_EQ(harness.call("api_key_status").text, status_text(false, false, false));
        const std::string saved = set("openai", "sk-proj-where-1");
        const auto answer = nlohmann::json::parse(saved);
        EXPECT_EQ(answer.value("sealedInKeyFile", false), each.in_file) << saved;
        EXPECT_EQ(fs::exists(keys_path.parent_path() / "keys.key"), each.in_file);
        EXPECT_EQ(nlohmann::json::parse(harness.call("api_key_status").text).contains("sealedInKeyFile"),
                  each.in_file);
    }
}

}  // namespace
}  // namespace quorvale::app
