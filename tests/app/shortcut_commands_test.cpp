/*
 * Sends the shortcut, start-at-login and permission commands through the door and checks the
 * answers against the places that have to agree, such as the live registrar, the core's settings
 * and the settings file. Both shortcut managers share one fake registrar, in which a test can mark
 * a key as taken by another program. The fixture writes the settings file first, then builds the
 * core, registers the quick shortcut and hands the managers to the shell's states. A refused or
 * failed shortcut change must leave the old shortcut in force.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "app/login_item.hpp"
#include "app/shortcut_managers.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "fakes/fake_registrar.hpp"
#include "fakes/recording_event_sink.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "storage/settings_save.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The shape of a refusal by the command itself. Arguments that can't be read are answered with a
// plain JSON string instead.
Json error_of(std::string_view code, std::string_view message) {
    return Json{{"code", code}, {"message", message}};
}

// A consent store of the test's own: key path and value name to text.
class ScriptedConsent final : public ConsentReader {
public:
    // One flat map with the two names joined by "|"; a pair that isn't in it reads as nullopt,
    // like a value that doesn't exist.
    std::map<std::string, std::string, std::less<>> values;
    std::optional<std::string> read(std::string_view key_path, std::string_view value_name) override {
        const auto found = values.find(std::string(key_path) + "|" + std::string(value_name));
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
};

// The shortcut, start-at-login and permission commands through the door: the managers over a registrar
// that knows which keys another program holds, the real autostart entry in a folder of the test's, and
// the settings in their file.
class ShortcutCommandsTest : public testing::CoreFixture {
protected:
    ShortcutCommandsTest() {
        auto built = parts(std::make_shared<testing::HeldJobSpawner>());
        fs::create_directories(settings_file().parent_path());
        // The file starts with the same settings the core is built from, so a test can compare its
        // bytes before and after a command.
        testing::write_file(settings_file(),
                            storage::encode_settings_file(built.stored_settings.settings).value());
        built.consent = consent;
        built.open_privacy_page = [this] { ++pages_opened; };
        core = app_core_arc(std::move(built));
        shell->states().manage(core);
        // The result and the collected errors are dropped here; a test that depends on the
        // registration asks shortcut_status for it.
        testing::RecordingEventSink errors;
        (void)quick->register_at_start(core->settings().shortcut, errors);
        shell->states().manage(quick);
        shell->states().manage(shot);
        shell->states().manage<LoginItem>(login);
    }

    fs::path settings_file() const { return dir / "config" / "app.quorvale.desktop" / "settings.json"; }
    std::size_t status_events() const { return shell->events_named("recording-status").size(); }
    // Gives back refusals and successes alike as parsed JSON, so a caller tells them apart by
    // content; a command that the door doesn't handle fails the test here.
    Json call(std::string_view name, const Json& arguments = Json::object()) {
        const auto outcome = harness.call(name, arguments.dump());
        EXPECT_TRUE(outcome.handled);
        return Json::parse(outcome.text);
    }
    // Makes the next settings save fail.
    void block_saves() {
        // A folder stands where the save puts its temporary file, settings.json.tmp, so that file
        // can't be opened for writing. The child folder keeps it from being empty, and so from
        // being cleared by a plain remove. It blocks later saves too until the tree is deleted.
        fs::path temp = settings_file();
        temp += ".tmp";
        fs::create_directories(temp / "in-the-way");
    }

    // registrar has to come before quick and shot, which are built from it in their initialisers;
    // autostart likewise stands before login, whose two functions call it.
    std::shared_ptr<testing::FakeRegistrar> registrar = std::make_shared<testing::FakeRegistrar>();
    std::shared_ptr<ShortcutManager> quick = std::make_shared<ShortcutManager>(registrar);
    std::shared_ptr<ScreenshotShortcut> shot =
        std::make_shared<ScreenshotShortcut>(registrar, default_screenshot_shortcut);
    platform::XdgAutostart autostart{dir / "autostart", "/opt/quorvale/quorvale"};
    std::shared_ptr<ServiceLoginItem> login = std::make_shared<ServiceLoginItem>(
        [this] { return autostart.enabled(); }, [this](bool enabled) { return autostart.set(enabled); });
    std::shared_ptr<ScriptedConsent> consent = std::make_shared<ScriptedConsent>();
    int pages_opened = 0;
    std::shared_ptr<AppCore> core;
    AppCommands commands{2};
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(ShortcutCommandsTest, AFailedQuickShortcutChangeLeavesTheOldOneSavedAndRegistered) {
    registrar->take("Alt+Shift+T");
    struct Case {
        std::string name;
        Json arguments;
        Json answer;
        std::size_t statuses;
        bool blocked_save = false;
    };
    // Messages quote the trimmed text, so three blanks leave nothing in front of " is not a valid
    // shortcut". "Control+" is 8 bytes and 57 more make 65; the message cuts that to 8 + 56 = 64.
    // In the row with the failing save the empty answer isn't compared, only the code is, and one
    // status event is expected although the shortcut stays the same.
    const Case cases[] = {
        {"empty", {{"accelerator", "   "}}, error_of("shortcut_invalid", " is not a valid shortcut"), 0},
        {"a single letter",
         {{"accelerator", "Q"}},
         error_of("shortcut_invalid", "Q is not a valid shortcut"),
         0},
        {"Shift alone",
         {{"accelerator", "Shift+Q"}},
         error_of("shortcut_invalid", "Shift+Q is not a valid shortcut"),
         0},
        {"65 bytes",
         {{"accelerator", "Control+" + std::string(57, 'x')}},
         // The message shows at most 64 characters of the text.
         error_of("shortcut_invalid", "Control+" + std::string(56, 'x') + " is not a valid shortcut"),
         0},
        {"the screenshot shortcut spelled another way",
         {{"accelerator", " ctrl+SHIFT+s "}},
         error_of("shortcut_invalid", "ctrl+SHIFT+s is already the screenshot shortcut"),
         0},
        {"held by another program",
         {{"accelerator", "Alt+Shift+T"}},
         error_of("shortcut_unavailable", "Could not register Alt+Shift+T: another app may be using it"),
         0},
        {"the save fails", {{"accelerator", "Alt+Shift+N"}}, Json(), 1, true},
        {"no accelerator", Json::object(),
         "invalid args `accelerator` for command `set_shortcut`: command set_shortcut missing required key "
         "accelerator",
         0},
    };
    const Json status_before = call("shortcut_status");
    ASSERT_EQ(
        status_before,
        (Json{{"accelerator", "CommandOrControl+Shift+Space"}, {"registered", true}, {"error", nullptr}}));
    const std::string file_before = testing::read_file(settings_file());
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.blocked_save) {
            block_saves();
        }
        const std::size_t events = status_events();
        const Json answer = call("set_shortcut", each.arguments);
        if (each.blocked_save) {
            EXPECT_EQ(answer["code"], "settings_error");
            fs::path temp = settings_file();
            fs::remove_all(temp += ".tmp");
        } else {
            EXPECT_EQ(answer, each.answer);
        }
        EXPECT_EQ(status_events(), events + each.statuses);
        EXPECT_EQ(call("shortcut_status"), status_before);
        EXPECT_EQ(testing::read_file(settings_file()), file_before);
        EXPECT_TRUE(registrar->holds("CommandOrControl+Shift+Space"));
        EXPECT_FALSE(registrar->holds("Alt+Shift+N"));  // the new key registered for the save is released
    }
}

TEST_F(ShortcutCommandsTest, AChangeIsTrimmedAndTheSameKeysRegisterNothingNew) {
    EXPECT_EQ(call("set_shortcut", {{"accelerator", "  Alt+Shift+Q\t"}}),
              (Json{{"accelerator", "Alt+Shift+Q"}, {"registered", true}, {"error", nullptr}}));
    EXPECT_EQ(core->settings().shortcut, "Alt+Shift+Q");
    EXPECT_TRUE(registrar->holds("Alt+Shift+Q"));
    EXPECT_FALSE(registrar->holds("CommandOrControl+Shift+Space"));

    registrar->forget_calls();
    const std::size_t events = status_events();
    // Same keys in another order and letter case. The registrar isn't called, yet the new spelling
    // is stored and reported, with one more status event.
    EXPECT_EQ(call("set_shortcut", {{"accelerator", " shift+alt+q "}}),
              (Json{{"accelerator", "shift+alt+q"}, {"registered", true}, {"error", nullptr}}));
    EXPECT_TRUE(registrar->calls().empty());
    EXPECT_EQ(status_events(), events + 1);  // saved again
    EXPECT_EQ(core->settings().shortcut, "shift+alt+q");
}

TEST_F(ShortcutCommandsTest, TheScreenshotShortcutIsTestedWhileThePillIsHiddenAndHeldOnlyWhileItShows) {
    // While the pill is hidden the shortcut is set but not held, so registered is false without an
    // error.
    EXPECT_EQ(call("screenshot_shortcut_status"),
              (Json{{"accelerator", "Control+Shift+S"}, {"registered", false}, {"error", nullptr}}));
    registrar->take("Alt+Shift+X");
    // Though it wouldn't be held now, the new key is still tried, which is how a key of another
    // program is found out before it's saved.
    EXPECT_EQ(
        call("set_screenshot_shortcut", {{"accelerator", "Alt+Shift+X"}}),
        error_of("shortcut_unavailable", "Could not register Alt+Shift+X: another app may be using it"));
    EXPECT_EQ(
        call("set_screenshot_shortcut", {{"accelerator", "CommandOrControl+Shift+Space"}}),
        error_of("shortcut_invalid", "CommandOrControl+Shift+Space is already the quick-start shortcut"));
    EXPECT_EQ(call("screenshot_shortcut_status")["accelerator"], "Control+Shift+S");

    EXPECT_EQ(call("set_screenshot_shortcut", {{"accelerator", " Alt+Shift+P "}}),
              (Json{{"accelerator", "Alt+Shift+P"}, {"registered", false}, {"error", nullptr}}));
    EXPECT_FALSE(registrar->holds("Alt+Shift+P"));
    EXPECT_EQ(core->settings().screenshotShortcut, "Alt+Shift+P");

    // From here the shortcut is held, so a change has to swap live keys. When the save fails, the
    // new key must be released and the old one kept.
    ASSERT_TRUE(shot->arm());
    EXPECT_EQ(call("screenshot_shortcut_status")["registered"], true);
    block_saves();
    EXPECT_EQ(call("set_screenshot_shortcut", {{"accelerator", "Alt+Shift+O"}})["code"], "settings_error");
    EXPECT_TRUE(registrar->holds("Alt+Shift+P"));
    EXPECT_FALSE(registrar->holds("Alt+Shift+O"));
    EXPECT_EQ(call("screenshot_shortcut_status")["accelerator"], "Alt+Shift+P");
}

TEST_F(ShortcutCommandsTest, OpeningAtLoginAnswersWhatTheSystemKeeps) {
    EXPECT_EQ(call("autostart_status"), false);
    EXPECT_EQ(call("set_autostart", {{"enabled", false}}), false);  // never on: nothing to remove
    EXPECT_EQ(call("set_autostart", {{"enabled", true}}), true);
    EXPECT_TRUE(fs::exists(autostart.entry_file()));
    EXPECT_EQ(call("autostart_status"), true);
    EXPECT_EQ(call("set_autostart", {{"enabled", false}}), false);
    EXPECT_FALSE(fs::exists(autostart.entry_file()));
    EXPECT_EQ(
        call("set_autostart", Json::object()),
        "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key "
        "enabled");

    // A folder in the entry's place: neither written nor read.
    fs::create_directories(autostart.entry_file() / "in-the-way");
    // The entry was removed above, so its path was free for a folder, and a folder can't be
    // written as a file.
    const Json refused = call("set_autostart", {{"enabled", true}});
    EXPECT_EQ(refused["code"], "io_error");
    EXPECT_TRUE(refused["message"].get<std::string>().starts_with("Could not turn on opening at login: "))
        << refused;
}

TEST_F(ShortcutCommandsTest, TheMicrophoneConsentIsReadAndThePrivacyPageOpenedOnlyWhenDenied) {
    const std::string key = std::string(microphone_consent_key) + "|Value";
    const std::string non_packaged = std::string(microphone_consent_key) + "\\NonPackaged|Value";
    const Json granted{{"microphone", "granted"}, {"screenRecording", nullptr}};
    const Json denied{{"microphone", "denied"}, {"screenRecording", nullptr}};
    struct Case {
        std::string name;
        std::map<std::string, std::string, std::less<>> values;
        Json status;
    };
    // Either key saying deny is enough, and letter case doesn't count; a missing value means
    // granted. The explicit length 5 keeps the NUL, which a plain C string constructor would drop,
    // and "Deny" plus NUL still counts as the word. A trailing blank is different: "deny " is
    // another word, so the answer is granted.
    const Case cases[] = {
        {"no keys", {}, granted},
        {"denied in capitals", {{key, "DENY"}}, denied},
        {"a trailing NUL is not part of the word", {{key, std::string("Deny\0", 5)}}, denied},
        {"a blank after the word", {{key, "deny "}}, granted},
        {"allowed here, denied for desktop programs", {{key, "Allow"}, {non_packaged, "deny"}}, denied},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The core was given this same reader, so the new values count from the next call without
        // rebuilding it.
        consent->values = each.values;
        pages_opened = 0;
        EXPECT_EQ(call("permissions_status"), each.status);
        // Asking for screen recording opens nothing even when the microphone is denied; that kind
        // reports null throughout.
        EXPECT_EQ(call("request_permission", {{"kind", "screenRecording"}}), each.status);
        EXPECT_EQ(pages_opened, 0);
        EXPECT_EQ(call("request_permission", {{"kind", "microphone"}}), each.status);
        EXPECT_EQ(pages_opened, each.status == denied ? 1 : 0);
    }
    EXPECT_TRUE(call("request_permission", {{"kind", "camera"}})
                    .get<std::string>()
                    .starts_with("invalid args `kind` for command `request_permission`: "));
}

}  // namespace
}  // namespace quorvale::app
