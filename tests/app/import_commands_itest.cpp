/*
 * Drives the import commands through the same door the interface would use, with JSON arguments in
 * and JSON text out, over real audio files made by the fixture. Probing lists candidates,
 * importing creates recording folders and queues a job for each, and offers wait until they are
 * taken once. Each test makes a core before its first call, and picks a job spawner that either
 * holds the jobs or refuses them. The checks then look at the answer, the folders on disk and the
 * events the shell received, because a refused command must leave no trace in either of the last
 * two.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "app/import_operations.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "storage/settings_update.hpp"
#include "support/audio_fixtures.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ImportCommands : public testing::CoreFixture {
protected:
    // Skipping here also keeps the test body from running, so no test meets missing tools halfway
    // through.
    void SetUp() override {
        if (!testing::AudioFixtures::tools_available()) {
            GTEST_SKIP() << "ffmpeg, sox and espeak-ng are needed (scripts/setup installs them)";
        }
    }

    std::shared_ptr<AppCore> core(
        std::shared_ptr<JobSpawner> jobs = std::make_shared<testing::HeldJobSpawner>()) {
        shell->states().clear();
        return make_core(std::move(jobs));
    }

    static std::string paths_json(const std::vector<fs::path>& paths) {
        // Made an array from the start: a default json value is null, and an empty list of paths
        // would be sent as null instead of [].
        json list = json::array();
        for (const fs::path& path : paths) {
            list.push_back(path.string());
        }
        return json{{"paths", list}}.dump();
    }

    static std::string import_json(const std::string& project, const std::string& language,
                                   const std::vector<fs::path>& files) {
        json items = json::array();
        for (const fs::path& file : files) {
            // Every item carries the same minute, so several files in one import compete for one
            // folder name, and the names can be predicted.
            items.push_back(
                {{"path", file.string()}, {"title", nullptr}, {"recordedAt", "2026-11-15T19:51"}});
        }
        return json{{"request",
                     {{"project", project}, {"kind", "meeting"}, {"language", language}, {"items", items}}}}
            .dump();
    }

    // The file names of the candidates an answer lists.
    static std::vector<std::string> candidate_files(const testing::DoorOutcome& outcome) {
        // A non-fatal check, because the ASSERT macros cannot be used in a function that returns a
        // value. The answer's text is shown if the command was refused.
        EXPECT_TRUE(outcome.ok) << outcome.text;
        std::vector<std::string> files;
        for (const auto& each : json::parse(outcome.text)) {
            files.push_back(each["file"]);
        }
        return files;
    }

    std::size_t events(const std::string& name) const { return shell->events_named(name).size(); }

    testing::AudioFixtures audio{dir.path()};
    AppCommands commands{2};
    // Declared after commands, since members are built in order and this one takes the door from
    // it.
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(ImportCommands, ProbeImportCollectsOnlyTheImportableFilesInTheirOrder) {
    core();
    const fs::path folder = dir / "dropped";
    // A folder with an audio extension, to show that the name alone does not make a candidate.
    fs::create_directories(folder / "e.wav");
    // The capitals in the extension are deliberate: it must be accepted in any case and the name
    // returned unchanged.
    fs::copy_file(audio.mp3_stereo_44k(), folder / "a.MP3");
    fs::copy_file(audio.mp3_stereo_44k(), folder / ".b.mp3");
    fs::copy_file(audio.wav_speech_8k(), folder / "~$c.wav");
    testing::write_file(folder / "d.txt", "notes");
    testing::write_file(folder / "memo", "notes");
    fs::create_symlink(folder / "a.MP3", folder / "f.mp3");
    // Text under an audio name, kept outside the dropped folder. It passes the check of the name
    // and shows its problem only when the contents are read.
    const fs::path text_as_audio = audio.text_named_mp3();

    struct Case {
        std::string name;
        std::vector<fs::path> paths;
        std::vector<std::string> files;
    };
    // A folder's contents are filtered more strictly than paths given one by one: .b.mp3 is passed
    // over inside the folder but accepted when named itself. Links and unsuitable extensions are
    // dropped either way. Duplicates keep their first place, so a folder followed by a file inside
    // it yields one entry.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"a folder: no hidden, lock, text, sub-folder or link entries", {folder}, {"a.MP3"}},
        {"a folder and a file inside it", {folder, folder / "a.MP3"}, {"a.MP3"}},
        {"the same file twice", {folder / "a.MP3", folder / "a.MP3"}, {"a.MP3"}},
        {"a hidden file given by itself", {folder / ".b.mp3"}, {".b.mp3"}},
        {"a missing path and a link", {dir / "gone.mp3", folder / "f.mp3"}, {}},
        {"a text file and a name without extension given by themselves",
         {folder / "d.txt", folder / "memo"},
         {}},
        {"a file that cannot be imported still comes back", {text_as_audio, folder}, {"notes.mp3", "a.MP3"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(candidate_files(harness.call("probe_import", paths_json(each.paths))), each.files);
    }
    auto probed =
        json::parse(harness.call("probe_import", paths_json({text_as_audio, folder / "a.MP3"})).text);
    EXPECT_FALSE(probed[0]["problem"].is_null());
    EXPECT_TRUE(probed[1]["problem"].is_null());
    EXPECT_EQ(probed[1]["path"], (folder / "a.MP3").string());
    // Probing only looks: it announces no recording and creates no project folder.
    EXPECT_EQ(events("recording-status"), 0u);
    EXPECT_FALSE(fs::exists(root() / "Inbox"));
}

TEST_F(ImportCommands, ARefusedImportCreatesNothingAndSendsNothing) {
    core();
    const fs::path sound = audio.mp3_stereo_44k();
    struct Case {
        std::string name;
        std::string arguments;
        std::string code;
        std::string message;
    };
    // The language is judged first, which the row with both "xx" and no items shows: it reports
    // the language. An empty message means that only the code is compared.
    const Case cases[] = {
        {"capitals", import_json("Acme", "AUTO", {sound}), "invalid_language",
         "Choose a language from the list"},
        {"a code in capitals", import_json("Acme", "DE", {sound}), "invalid_language",
         "Choose a language from the list"},
        {"the language before the items", import_json("Acme", "xx", {}), "invalid_language",
         "Choose a language from the list"},
        {"no items", import_json("Acme", "auto", {}), "import_failed", "Choose at least one file to import"},
        {"a new project with a bad name", import_json("a/b", "auto", {sound}), "invalid_project_name", ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto outcome = harness.call("import_recordings", each.arguments);
        ASSERT_FALSE(outcome.ok) << outcome.text;
        auto error = json::parse(outcome.text);
        EXPECT_EQ(error["code"], each.code);
        if (!each.message.empty()) {
            EXPECT_EQ(error["message"], each.message);
        }
        // Checked after each row, so a project folder left by one refusal is pinned on the row
        // that made it.
        EXPECT_TRUE(fs::is_empty(root()));
        EXPECT_EQ(events("recording-status"), 0u);
    }
    // A request that lacks fields fails while it is being read. The answer is then a plain JSON
    // string, hence the leading quote, and not an object with a code and a message.
    auto unread = harness.call("import_recordings", R"({"request":{"project":"Acme"}})");
    EXPECT_FALSE(unread.ok);
    EXPECT_TRUE(unread.text.starts_with(R"("invalid args `request` for command `import_recordings`: )"))
        << unread.text;
}

TEST_F(ImportCommands, AnImportOfThreeWithTheSecondFailingKeepsTheOtherTwo) {
    auto jobs = std::make_shared<testing::HeldJobSpawner>();
    auto app_core = core(jobs);
    const fs::path broken = audio.text_named_mp3();
    auto outcome = harness.call(
        "import_recordings", import_json("Acme", "de", {audio.mp3_stereo_44k(), broken, audio.flac_96k()}));
    ASSERT_TRUE(outcome.ok) << outcome.text;
    auto answer = json::parse(outcome.text);
    EXPECT_EQ(answer["project"], "Acme");
    // Both recordings share the minute 19:51, so the second gets the suffix -2. The failed file
    // between them uses up no number, or the last would be -3.
    EXPECT_EQ(answer["folders"], json({"20261115-1951", "20261115-1951-2"}));
    EXPECT_EQ(answer["failed"],
              json::parse(R"([{"file":"notes.mp3","message":"Quorvale can't read this file"}])"));
    // One event covers the whole import, not one for each file. The failed file is reported in the
    // answer, so no app-error goes with it.
    EXPECT_EQ(events("recording-status"), 1u);
    EXPECT_EQ(events("app-error"), 0u);
    // Both are queued, so a second run of either is refused until the held jobs go.
    EXPECT_EQ(jobs->held(), 2u);
    EXPECT_TRUE(app_core->is_queued(root() / "Acme" / "20261115-1951"));
    EXPECT_TRUE(app_core->is_queued(root() / "Acme" / "20261115-1951-2"));
    EXPECT_TRUE(fs::exists(root() / "Acme" / "20261115-1951" / "audio.m4a"));
    EXPECT_TRUE(fs::exists(root() / "Acme" / ".templates"));
    jobs->drop_all();
}

TEST_F(ImportCommands, AnExistingProjectIsFoundIgnoringCaseAndANewOneGetsItsWatchSubfolder) {
    auto app_core = core();
    // Made by hand with a capital, so the import that asks for "inbox" has an existing project to
    // match.
    fs::create_directories(root() / "Inbox");
    auto found = json::parse(
        harness.call("import_recordings", import_json("inbox", "auto", {audio.wav_speech_8k()})).text);
    EXPECT_EQ(found["project"], "Inbox");
    EXPECT_EQ(found["folders"].size(), 1u);
    // On a file system that tells case apart, this shows that no second folder was made beside
    // Inbox.
    EXPECT_FALSE(fs::exists(root() / "inbox"));

    const fs::path watch = dir / "watched";
    // Watching is set up only after the first import, so Inbox exists before there is any watch
    // folder.
    ASSERT_TRUE(app_core->update_settings([&](storage::StoredSettings& stored) {
        return storage::update_settings_watch(stored, watch, records::RecordingType::meeting, true);
    }));
    fs::create_directories(watch);
    auto created = json::parse(
        harness.call("import_recordings", import_json("Board", "auto", {audio.wav_speech_8k()})).text);
    EXPECT_EQ(created["project"], "Board");
    EXPECT_TRUE(fs::is_directory(root() / "Board" / ".templates"));
    EXPECT_TRUE(fs::is_directory(watch / "Board"));
    // Inbox is older than the watch setting and took no part in this import, yet it has its
    // subfolder too.
    EXPECT_TRUE(fs::is_directory(watch / "Inbox"));
}

TEST_F(ImportCommands, ARecordingThatCannotBeQueuedIsStillImportedAndReported) {
    // This spawner refuses the job after the recording is already in place. The import still
    // counts as a success, and the refusal is told through a single app-error.
    core(std::make_shared<testing::RefusingJobSpawner>());
    auto outcome = harness.call("import_recordings", import_json("Acme", "auto", {audio.wav_speech_8k()}));
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(json::parse(outcome.text)["folders"].size(), 1u);
    EXPECT_EQ(events("app-error"), 1u);
    EXPECT_EQ(events("recording-status"), 1u);
}

TEST_F(ImportCommands, OffersAreHandedOutOnceWithoutDuplicatesOrVanishedFiles) {
    auto app_core = core();
    const fs::path folder = dir / "downloads";
    fs::create_directories(folder);
    fs::copy_file(audio.mp3_stereo_44k(), folder / "talk.mp3");
    fs::copy_file(audio.wav_speech_8k(), folder / "gone.wav");
    offer_imports(*app_core, {folder / "talk.mp3"});
    // Overlaps the first offer and itself: talk.mp3 arrives three times in all, and the folder
    // brings in gone.wav as well.
    offer_imports(*app_core, {folder, folder / "talk.mp3"});
    // The file was there when offered and vanishes before the offers are taken, so it must be
    // dropped at the time of taking.
    fs::remove(folder / "gone.wav");

    EXPECT_EQ(candidate_files(harness.call("take_import_offers")), std::vector<std::string>{"talk.mp3"});
    EXPECT_EQ(candidate_files(harness.call("take_import_offers")), std::vector<std::string>{});
    // Duplicates are dropped only among offers still waiting. A file already handed out can be
    // offered again.
    offer_imports(*app_core, {folder / "talk.mp3"});
    EXPECT_EQ(candidate_files(harness.call("take_import_offers")), std::vector<std::string>{"talk.mp3"});
    EXPECT_EQ(events("recording-status"), 0u);
}

TEST_F(ImportCommands, TheSuggestedWatchFolderIsInICloudDriveOnlyWhenThatIsARealFolder) {
    core();
    const fs::path home = dir / "home";
    fs::create_directories(home);
    shell->folders.profile_folder = home;
    EXPECT_EQ(harness.call("suggested_watch_folder").text, "null");
    fs::create_directories(dir / "elsewhere");
    // A link to a real folder must still give null, so the check cannot simply follow the link.
    fs::create_directory_symlink(dir / "elsewhere", home / "iCloudDrive");
    EXPECT_EQ(harness.call("suggested_watch_folder").text, "null");
    // Removes only the link. The real folder takes its place under the same name, so nothing but
    // the kind of entry differs from the case before.
    fs::remove(home / "iCloudDrive");
    fs::create_directories(home / "iCloudDrive");
    EXPECT_EQ(harness.call("suggested_watch_folder").text,
              json((home / "iCloudDrive" / "Quorvale Import").string()).dump());
    // The path is only suggested; asking for it must not create the folder.
    EXPECT_FALSE(fs::exists(home / "iCloudDrive" / "Quorvale Import"));
    shell->folders.profile_folder.reset();
    // Without a profile folder the command fails instead of answering null. Both sides are parsed,
    // so the order of the keys does not matter.
    EXPECT_EQ(json::parse(harness.call("suggested_watch_folder").text),
              json::parse(R"({"code":"io_error","message":"no home folder"})"));
}

}  // namespace
}  // namespace quorvale::app
