/*
 * Tests the app's commands as their callers see them: most are called by name with JSON arguments
 * through the harness, and the text of the answer is compared. The core and the snipper are
 * registered among the shell's managed states before the commands that need them are called. The
 * settings tests compare the answer, the core's memory and the file on disk, and count the status
 * events that the shell has recorded. Some of them also set changes from two threads against each
 * other.
 */
#include "app/app_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "library/snip/snipper.hpp"
#include "storage/project_names.hpp"
#include "storage/settings_update.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds the command set and a harness that calls it over the fixture's shell. `core_with` builds a
// core and registers it with that shell, so that the commands and the test work on the same one.
class AppCommandsTest : public testing::CoreFixture {
protected:
    fs::path settings_file() const { return dir / "config" / "app.quorvale.desktop" / "settings.json"; }

    // The core over parts the test may change; "settings.json" then holds the parts' settings as loaded,
    // whatever the change did to the record in memory.
    std::shared_ptr<AppCore> core_with(const std::function<void(AppCoreParts&)>& change) {
        auto built = parts(std::make_shared<testing::HeldJobSpawner>());
        fs::create_directories(settings_file().parent_path());
        // Written before `change` runs, so a case can make the settings in memory differ from
        // those in the file and then tell which of the two a command touched.
        testing::write_file(settings_file(),
                            storage::encode_settings_file(built.stored_settings.settings).value());
        change(built);
        auto core = app_core_arc(std::move(built));
        shell->states().manage(core);
        return core;
    }

    // Counts the events since the shell began recording, so the tests compare differences and not
    // totals.
    std::size_t status_events() const { return shell->events_named("recording-status").size(); }

    // Declared before `harness`, which is built from this object's door; members are initialised
    // in the order of their declaration.
    AppCommands commands{2};
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(AppCommandsTest, EveryCommandHasItsFunction) {
    std::vector<std::string_view> missing;
    // The names are collected, not just counted, so that a failure prints which commands lack a
    // function.
    for (const ipc::CommandId id : commands.door().missing_functions()) {
        missing.push_back(ipc::command_name(id));
    }
    EXPECT_EQ(missing, std::vector<std::string_view>{});
}

TEST_F(AppCommandsTest, LanguagesAreAnsweredAtOnceSortedByName) {
    auto answered = harness.start("languages", R"({"ignored":1})");
    // A wait of zero seconds passes only if the answer is already there when `start` returns. The
    // unknown argument "ignored" must not make the command fail.
    ASSERT_EQ(answered.wait_for(0s), std::future_status::ready);
    auto outcome = answered.get();
    ASSERT_TRUE(outcome.ok);
    auto list = nlohmann::json::parse(outcome.text);
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front().dump(), R"({"code":"af","name":"Afrikaans"})");
    EXPECT_EQ(list.back().dump(), R"({"code":"yo","name":"Yoruba"})");
    std::vector<std::string> names;
    for (const auto& each : list) {
        // "auto" is no language of its own and must not appear in the list.
        EXPECT_NE(each["code"], "auto");
        names.push_back(each["name"]);
    }
    EXPECT_TRUE(std::ranges::is_sorted(names));
    // One name is the beginning of the other, so the shorter must come directly before the longer.
    auto malay = std::ranges::find(names, "Malay");
    ASSERT_NE(malay, names.end());
    EXPECT_EQ(*(malay + 1), "Malayalam");
}

TEST_F(AppCommandsTest, TheSnipCommandsReportToTheWaitingFlowOnly) {
    auto snipper = std::make_shared<library::Snipper>();
    shell->states().manage(snipper);
    // With no session begun, the question is answered with null and not with an error.
    EXPECT_EQ(harness.call("snip_session").text, "null");
    EXPECT_EQ(harness.call("snip_ready", R"({"id":7})").text, "null");  // nobody waits: nothing happens

    // From here on a receiver waits, and the session's id ties the commands below to it.
    auto begun = snipper->begin_session("/tmp/frozen.png");
    const auto id = std::to_string(begun.session.id);
    EXPECT_EQ(harness.call("snip_session").text, R"({"id":)" + id + R"(,"path":"/tmp/frozen.png"})");
    EXPECT_EQ(harness.call("snip_ready", R"({"id":)" + id + "}").text, "null");
    // "area" lacks most of its fields, so the call is refused while its arguments are read and the
    // session stays open for the valid finish below.
    EXPECT_TRUE(harness.call("snip_finish", R"({"id":)" + id + R"(,"area":{"x":1}})")
                    .text.starts_with(R"("invalid args `area` for command `snip_finish`: )"));
    EXPECT_EQ(harness.call("snip_finish", R"({"id":)" + id + "}").text, "null");

    // The receiver must hold exactly two messages, in the order of the calls: ready, then finish.
    auto ready = begun.receiver.try_recv();
    ASSERT_TRUE(ready);
    EXPECT_EQ(std::get<library::SnipReady>(*ready).id, begun.session.id);
    auto finished = begun.receiver.try_recv();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(std::get<library::SnipFinish>(*finished).area);  // a cancel
    EXPECT_FALSE(begun.receiver.try_recv());                      // the malformed area sent nothing
}

// Runs one command against a table of cores, each prepared so that the change lands, fails at a
// certain step or is refused for its argument. Each case checks the answer, the number of status
// events, the settings in memory and the file.
TEST_F(AppCommandsTest, ASettingsChangeAnswersAndNotifiesAsTheUpdateFrameSays) {
    struct Case {
        std::string name;
        std::function<void(AppCoreParts&)> change;
        std::string arguments;
        // Empty: the change lands. Otherwise the answer's code, and the message or its start.
        std::string code;
        std::string message;
        std::size_t statuses;
        // The change holds in memory although it is answered as not saved.
        bool held_in_memory = false;
    };
    // The parent of this root is a plain file, so the folder cannot be made and the error is
    // NotADirectory.
    const fs::path blocked_root = dir / "a-file" / "Library";
    testing::write_file(dir / "a-file", "not a folder");
    // Taken from the validator itself, so the expected text follows its wording.
    const std::string bad_name_message = storage::validate_project_name("a/b").error().message();
    const Case cases[] = {
        {"saved to the file", [](AppCoreParts&) {}, R"({"enabled":false})", "", "", 1},
        {"memory only",
         [](AppCoreParts& p) {
             // Without a path there is nowhere to save. The reason set here must come back in the
             // error's message, while the change still holds in memory.
             p.stored_settings.path.reset();
             p.stored_settings.memory_only_reason = "PermissionDenied";
         },
         R"({"enabled":false})", "settings_error", "Could not save settings (PermissionDenied)", 1, true},
        {"root cannot be made", [&](AppCoreParts& p) { p.stored_settings.settings.root = blocked_root; },
         R"({"enabled":false})", "io_error", "NotADirectory", 1},
        {"relative root", [](AppCoreParts& p) { p.stored_settings.settings.root = "Library"; },
         R"({"enabled":false})", "invalid_root", "Root must be an absolute path", 1},
        {"bad last project", [](AppCoreParts& p) { p.stored_settings.settings.lastProject = "a/b"; },
         R"({"enabled":false})", "invalid_project_name", bad_name_message, 1},
        {"save fails",
         [&](AppCoreParts&) {
             // A folder that is not empty takes the name "settings.json.tmp" next to the settings
             // file, and the case expects the save to fail because of it.
             fs::path temp = settings_file();
             temp += ".tmp";
             fs::create_directories(temp / "in-the-way");
         },
         R"({"enabled":false})", "settings_error", "Could not save settings (", 1},
        {"argument refused", [](AppCoreParts&) {}, R"({"enabled":"no"})", "plain", "", 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The cases share one shell and one folder. The core of the case before must go before a
        // new one is registered, and removing the folder also takes away the "settings.json.tmp"
        // folder of the case that blocks the save.
        shell->states().clear();
        fs::remove_all(settings_file().parent_path());
        auto core = core_with(each.change);
        // Read after `change` has run, so the values taken here are the state right before the
        // command.
        const std::string file_before = testing::read_file(settings_file());
        const records::Settings before = core->settings();
        const std::string status_before = json::to_compact(core->recording_status()).value();
        const std::size_t events_before = status_events();

        auto outcome = harness.call("set_auto_update", each.arguments);
        ASSERT_TRUE(outcome.handled);
        // A change that fails in the core still sends one status event; only the refused argument
        // sends none, as it is turned down before any change is tried.
        EXPECT_EQ(status_events() - events_before, each.statuses);
        if (each.statuses > 0) {
            // The payload equals the status from before the command, since a settings change does
            // not alter what the recording status says.
            EXPECT_EQ(shell->events_named("recording-status").back().payload, status_before);
        }
        if (each.code.empty()) {
            ASSERT_TRUE(outcome.ok) << outcome.text;
            auto answered = json::from_text<records::Settings>(outcome.text);
            ASSERT_TRUE(answered);
            EXPECT_FALSE(answered->autoUpdate);
            EXPECT_EQ(*answered, core->settings());
            if (core->stored_settings().path()) {
                EXPECT_EQ(testing::read_file(settings_file()),
                          storage::encode_settings_file(*answered).value());
            } else {
                EXPECT_EQ(testing::read_file(settings_file()), file_before);
            }
            continue;
        }
        EXPECT_FALSE(outcome.ok);
        // A refused argument is answered with a bare JSON string, while the other failures are
        // objects with a code and a message.
        if (each.code == "plain") {
            EXPECT_EQ(
                outcome.text,
                R"("invalid args `enabled` for command `set_auto_update`: invalid type: string \"no\", expected a boolean")");
        } else {
            auto error = nlohmann::json::parse(outcome.text);
            EXPECT_EQ(error["code"], each.code);
            EXPECT_TRUE(error["message"].get<std::string>().starts_with(each.message)) << outcome.text;
        }
        // Nothing changed on disk; get_settings answers the old values unless the change held in memory.
        records::Settings expected = before;
        // Only the memory-only case keeps the new value. In the others the core must have gone
        // back to the old record, or never have left it.
        expected.autoUpdate = each.held_in_memory ? false : before.autoUpdate;
        EXPECT_EQ(core->settings(), expected);
        EXPECT_EQ(harness.call("get_settings").text, json::to_compact(expected).value());
        EXPECT_EQ(testing::read_file(settings_file()), file_before);
    }
}

// Changes two different fields at once, one through the command and one directly on the core. If
// either change worked on a copy read before the other was stored, one of the two values would be
// lost.
TEST_F(AppCommandsTest, TwoChangesAtTheSameMomentBothLand) {
    auto core = core_with([](AppCoreParts&) {});
    for (int round = 0; round < 20; ++round) {
        // Even rounds set true and "fr", odd rounds false and "de", so from the second round on
        // both changes replace what the round before left, and a lost one shows.
        const bool enabled = round % 2 == 0;
        const std::string language = enabled ? "fr" : "de";
        auto door_change =
            harness.start("set_auto_update", enabled ? R"({"enabled":true})" : R"({"enabled":false})");
        std::jthread other([&] {
            auto changed = core->update_settings([&](storage::StoredSettings& stored) {
                return storage::update_settings_language(stored, language);
            });
            EXPECT_TRUE(changed);
        });
        ASSERT_EQ(door_change.wait_for(20s), std::future_status::ready);
        EXPECT_TRUE(door_change.get().ok);
        // The settings may be read only when both changes are done; the thread also uses
        // `language` by reference, which ends with the round.
        other.join();
        const records::Settings now = core->settings();
        EXPECT_EQ(now.autoUpdate, enabled);
        EXPECT_EQ(now.language, language);
        // Whichever change was saved last, the file must hold both.
        EXPECT_EQ(testing::read_file(settings_file()), storage::encode_settings_file(now).value());
    }
}

TEST_F(AppCommandsTest, AHeldSettingsLockKeepsOtherChangesWaitingAndSendsNothing) {
    auto core = core_with([](AppCoreParts&) {});
    const std::size_t events_before = status_events();
    std::atomic<bool> other_done{false};
    // Declared outside the block on purpose: a jthread joins when it is destroyed, and inside the
    // block that would happen before `held` is released, so the two would wait for each other.
    std::jthread other;
    {
        storage::SettingsLock held = core->lock_settings();
        other = std::jthread([&] {
            (void)core->update_settings([](storage::StoredSettings& stored) {
                return storage::update_settings_language(stored, "de");
            });
            other_done = true;
        });
        // Takes the lock already held as proof and so does not lock again, which `update_settings`
        // would do.
        auto changed = core->update_settings_locked(held, [](storage::StoredSettings& stored) {
            return storage::update_settings_last_project(stored, "Work");
        });
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->lastProject, "Work");
        std::this_thread::sleep_for(20ms);
        // The pause gives the other thread time to reach the lock, where it must still be waiting.
        EXPECT_FALSE(other_done.load());
        // An update under a held lock sends no status event by itself; that is left to the caller,
        // who does it with `notify_status` after the release.
        EXPECT_EQ(status_events(), events_before);
    }
    other.join();
    core->notify_status();
    EXPECT_EQ(core->settings().lastProject, "Work");
    EXPECT_EQ(core->settings().language, "de");
    // One event comes from the other thread's `update_settings` and one from `notify_status`.
    EXPECT_EQ(status_events(), events_before + 2);
}

TEST_F(AppCommandsTest, TakingTheSettingsAgainUnderTheirLockEndsTheProgramInsteadOfWaitingForEver) {
    // In this style the child process runs the test binary again from its start instead of going
    // on from a fork, which suits a program that may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto core = core_with([](AppCoreParts&) {});
    // The block runs in the child process only, so the lock taken in it is not held in this one.
    // The text below it must appear in what the child writes to standard error.
    EXPECT_DEATH(
        {
            storage::SettingsLock held = core->lock_settings();
            (void)core->update_settings([](storage::StoredSettings& stored) {
                return storage::update_settings_offer_downloads(stored, true);
            });
        },
        "taken again by the thread that holds their lock");
    // Another thread's update under a lock that has gone is fine.
    { storage::SettingsLock held = core->lock_settings(); }
    // This update runs on the same thread that took the lock one line earlier. The braces there
    // ended the hold, so only a lock still held counts as taken again.
    EXPECT_TRUE(core->update_settings([](storage::StoredSettings& stored) {
        return storage::update_settings_offer_downloads(stored, true);
    }));
}

TEST_F(AppCommandsTest, RecordingStatusAnswersFromTheCore) {
    auto core = core_with([](AppCoreParts&) {});
    auto outcome = harness.call("recording_status");
    ASSERT_TRUE(outcome.ok);
    // Compared with the core's own status, so the test does not depend on which fields it has.
    EXPECT_EQ(outcome.text, json::to_compact(core->recording_status()).value());
}

}  // namespace
}  // namespace quorvale::app
