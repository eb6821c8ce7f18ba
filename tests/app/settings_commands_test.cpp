/*
 * Sends the settings commands through the door harness and compares the answer with the core's
 * settings, the settings file on disk and the number of status events sent. Two tables hold most
 * cases, one of refusals that must leave everything as it was and one of changes that must be
 * saved. For each row the shell's states and the settings folder are cleared, then a new core is
 * built with that row's adjustments, then the command is called. The remaining tests follow a new
 * root, the import folder, the folder overlap check, the hot corner and the end of the welcome.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/hot_corner_runtime.hpp"
#include "app/settings_operations.hpp"
#include "command_fixture.hpp"
#include "pipeline/run/templates.hpp"
#include "storage/archive_marker.hpp"
#include "storage/project_names.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;

// A pointer that is never anywhere: the runtime's watcher is not what these tests look at.
class NowherePointer final : public platform::HotCornerProbe {
public:
    std::optional<platform::HotCornerSample> probe() override { return std::nullopt; }
};

class SettingsCommandsTest : public testing::CommandFixture {
protected:
    // A model store of one small file, ready when `ready`.
    std::shared_ptr<pipeline::ModelStore> model_store(const std::string& name, bool ready) {
        // When not ready, the folder exists but stays empty. When ready, the text written is 5
        // bytes long, the size the file list below gives for it.
        const fs::path folder = dir / "models" / name;
        fs::create_directories(folder);
        if (ready) {
            testing::write_file(folder / "model.bin", "12345");
        }
        return std::make_shared<pipeline::ModelStore>(
            folder, std::vector<pipeline::ModelFile>{
                        {"https://127.0.0.1/model.bin", std::string(64, 'a'), "model.bin", 5}});
    }

    // Puts a runtime into the shell's states for the hot corner commands to use. A reason is given
    // only when the corner is unsupported; here that is always wayland.
    void manage_hot_corner(bool supported) {
        shell->states().manage(std::make_shared<HotCornerRuntime>(
            std::make_shared<NowherePointer>(), supported,
            supported ? std::nullopt : std::optional(records::UnsupportedReason::wayland), [] {}));
    }
};

// What stands in the way during the call: nothing, a claimed start that has not become a
// recording, or a recording under way.
enum class Busy { nothing, start_flag, recording };

TEST_F(SettingsCommandsTest, RefusalsAnswerTheirErrorAndChangeNothing) {
    struct Case {
        std::string name;
        std::string command;
        std::string arguments;
        std::string code;
        std::string message;  // or its start, for the frame's texts
        // How many status events the call sends although it is refused.
        std::size_t statuses;
        Busy busy = Busy::nothing;
        // Adjusts the parts the row's core is built from; empty leaves them as the fixture sets
        // them.
        std::function<void(AppCoreParts&)> change = {};
    };
    // A ".." behind a name that does not exist, so the file system cannot resolve it. The row that
    // uses it ends at "x" inside the root once "gone/.." is taken out.
    const fs::path outside_missing = dir / "gone" / "..";
    // Taken from the validator itself, so the rows follow its wording. Both names must be invalid,
    // or there would be no error to read.
    const std::string slash_message = storage::validate_project_name("a/b").error().message();
    const std::string reserved_message = storage::validate_project_name("templates").error().message();
    const auto whisper = R"({"input":{"transcription":"whisper","transformProvider":"claude",)"
                         R"("ollamaBaseUrl":"http://localhost:11434","ollamaModel":"llama3.2"}})";
    const auto local = R"({"input":{"transcription":"openai","transformProvider":"local",)"
                       R"("ollamaBaseUrl":"http://localhost:11434","ollamaModel":"llama3.2"}})";
    const auto watch = [](const fs::path& folder) {
        return nlohmann::json{{"dir", folder.string()}, {"on", true}, {"kind", "meeting"}}.dump();
    };
    // A plain file where a row needs a folder: nothing can be created below it.
    testing::write_file(dir / "a-file", "not a folder");
    // Code "plain" marks arguments that could not be read; those rows send no status, and neither
    // do the import folder rows. A root or last project refused after its arguments were read
    // still sends one. The row "language not saved" puts a non-empty folder where the settings'
    // ".tmp" file would go, so the write fails after the language itself was accepted.
    const Case cases[] = {
        {"language in upper case", "set_language", R"({"language":"EN"})", "invalid_language",
         "Choose a language from the list", 0},
        {"language with a blank", "set_language", R"({"language":" en"})", "invalid_language",
         "Choose a language from the list", 0},
        {"empty language", "set_language", R"({"language":""})", "invalid_language",
         "Choose a language from the list", 0},
        {"language not saved", "set_language", R"({"language":"de"})", "settings_error",
         "Could not save settings (", 1, Busy::nothing,
         [&](AppCoreParts&) { fs::create_directories(fs::path(settings_file().string() + ".tmp") / "x"); }},
        {"relative root", "set_root", R"({"root":"Library"})", "invalid_root",
         "Root must be an absolute path", 1},
        {"no root", "set_root", "{}", "plain",
         "invalid args `root` for command `set_root`: command set_root missing required key root", 0},
        {"root while a start runs", "set_root", R"({"root":"/tmp/quorvale-never"})", "already_recording",
         "A recording is already in progress", 1, Busy::start_flag},
        {"root while recording", "set_root", R"({"root":"/tmp/quorvale-never"})", "already_recording",
         "A recording is already in progress", 1, Busy::recording},
        {"last while a start runs", "set_last", R"({"project":"Work","kind":"prompt"})", "already_recording",
         "A recording is already in progress", 1, Busy::start_flag},
        {"last while recording", "set_last", R"({"project":"Work","kind":"prompt"})", "already_recording",
         "A recording is already in progress", 1, Busy::recording},
        {"last project with a slash", "set_last", R"({"project":"a/b","kind":"prompt"})",
         "invalid_project_name", slash_message, 1},
        {"last project reserved", "set_last", R"({"project":"templates","kind":"prompt"})",
         "invalid_project_name", reserved_message, 1},
        {"last project too long", "set_last",
         R"({"project":")" + std::string(65, 'a') + R"(","kind":"prompt"})", "invalid_project_name",
         "Project name is longer than 64 bytes", 1},
        {"unknown kind", "set_last", R"({"project":"Work","kind":"x"})", "plain",
         "invalid args `kind` for command `set_last`: unknown variant `x`", 0},
        {"Ollama address with a query", "set_pipeline_settings",
         R"({"input":{"transcription":"openai","transformProvider":"ollama",)"
         R"("ollamaBaseUrl":"http://localhost:11434/?x=1","ollamaModel":"llama3.2"}})",
         "invalid_ollama_url", "Enter an http:// or https:// URL", 0},
        {"Ollama model with a blank", "set_pipeline_settings",
         R"({"input":{"transcription":"openai","transformProvider":"ollama",)"
         R"("ollamaBaseUrl":"http://localhost:11434","ollamaModel":"llama 3"}})",
         "invalid_ollama_model", "Enter an Ollama model name such as llama3.2", 0},
        {"no local transcription in this build", "set_pipeline_settings", whisper, "whisper_unavailable",
         "This build does not include local transcription", 1, Busy::nothing,
         [](AppCoreParts& p) { p.whisper_available = false; }},
        {"transcription model missing", "set_pipeline_settings", whisper, "whisper_model_missing",
         "Download the local transcription model in Settings, then Retry", 1, Busy::nothing,
         [&](AppCoreParts& p) {
             // Local transcription is switched on here, so the refusal comes from the empty model
             // store and not from the build check of the row before.
             p.whisper_available = true;
             p.whisper_models = model_store("whisper", false);
         }},
        {"no local writer", "set_pipeline_settings", local, "writer_unavailable",
         "This build does not include writing on this computer", 1, Busy::nothing,
         [](AppCoreParts& p) { p.writer_server.reset(); }},
        {"writing model missing", "set_pipeline_settings", local, "writer_model_missing",
         "Download the writing model in Settings", 1, Busy::nothing,
         [&](AppCoreParts& p) {
             // With a server path set, the check for a missing writer passes and the missing model
             // is what gets refused.
             p.writer_server = dir / "llama-server";
             p.writer_models = model_store("writer", false);
         }},
        {"unknown placement", "set_screenshot_prefs", R"({"placement":"sideways","links":7})", "plain",
         "invalid args `placement` for command `set_screenshot_prefs`", 0},
        {"relative import folder", "set_watch", watch("in"), "io_error",
         "The import folder must be an absolute path", 0},
        {"import folder is the root", "set_watch", watch(root()), "io_error",
         "Choose a folder outside the Quorvale folder", 0},
        {"import folder inside the root", "set_watch", watch(root() / "sub" / "new"), "io_error",
         "Choose a folder outside the Quorvale folder", 0},
        {"import folder holds the root", "set_watch", watch(dir / "Documents"), "io_error",
         "Choose a folder outside the Quorvale folder", 0},
        {"import folder climbs back into the root", "set_watch",
         watch(outside_missing / "Documents" / "Quorvale" / "x"), "io_error",
         "Choose a folder outside the Quorvale folder", 0},
        {"import folder under a file", "set_watch", watch(dir / "a-file" / "in"), "io_error", "NotADirectory",
         0},
        {"no import folder to show", "reveal_watch_folder", "{}", "io_error", "No import folder is set", 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The shell and the folders are shared by all rows, so what the last row left is dropped
        // first. The settings folder must go before core_with, because a row's change may put
        // something into it.
        shell->states().clear();
        fs::remove_all(settings_file().parent_path());
        core_with(each.change);
        // Taken once the new core stands, so the comparisons below show only what happened from
        // the call on.
        const std::string file_before = testing::read_file(settings_file());
        const records::Settings before = core->settings();
        // The count runs on across rows, so only the difference from here is compared.
        const std::size_t events_before = status_events();

        testing::DoorOutcome outcome;
        if (each.busy == Busy::start_flag) {
            // The claim lives until the end of this block, which keeps the flag taken during the
            // call and frees it for the next row.
            auto claim = core->try_claim_start();
            ASSERT_TRUE(claim);
            outcome = harness.call(each.command, each.arguments);
        } else if (each.busy == Busy::recording) {
            // The event count was taken before this, so the single status these rows expect leaves
            // no room for one from starting or stopping.
            start_recording("Inbox", "20251216-0100");
            outcome = harness.call(each.command, each.arguments);
            stop_recording();
        } else {
            outcome = harness.call(each.command, each.arguments);
        }

        // A refusal is still a handled command; this tells it from a command that nobody answers.
        ASSERT_TRUE(outcome.handled);
        const auto [code, message] = error_of(outcome);
        EXPECT_EQ(code, each.code) << outcome.text;
        // Only the start is compared, since some texts go on with details, such as the cause after
        // "Could not save settings (".
        EXPECT_TRUE(message.starts_with(each.message)) << message;
        EXPECT_EQ(status_events() - events_before, each.statuses);
        EXPECT_EQ(core->settings(), before);
        EXPECT_EQ(testing::read_file(settings_file()), file_before);
        // A refused folder must not be left behind. This is where the climbing import folder would
        // have ended up, and the next line names the root that the busy rows ask for.
        EXPECT_FALSE(fs::exists(root() / "x"));
        EXPECT_FALSE(fs::exists("/tmp/quorvale-never"));
        // Nothing was opened for the user either, which matters for the row that asks to show an
        // import folder.
        EXPECT_EQ(opened(0), "");
    }
    // A refused change leaves the flag free.
    EXPECT_TRUE(core->try_claim_start());
}

TEST_F(SettingsCommandsTest, ChangesAnswerTheRecordAsSavedAndSendTheStatusOnce) {
    struct Case {
        std::string name;
        std::string command;
        std::string arguments;
        // Gets the settings decoded from the answer. The loop then compares that record with the
        // core and the file, so each check needs to look only at the fields its command changes.
        std::function<void(const records::Settings&)> check;
        std::function<void(AppCoreParts&)> change = {};
    };
    const Case cases[] = {
        {"language auto", "set_language", R"({"language":"auto"})",
         [](const records::Settings& s) { EXPECT_EQ(s.language, "auto"); }},
        {"language yue", "set_language", R"({"language":"yue"})",
         [](const records::Settings& s) { EXPECT_EQ(s.language, "yue"); }},
        {"a project that has no folder", "set_last", R"({"project":"Work","kind":"brainstorm"})",
         [&](const records::Settings& s) {
             // The name is kept as the last project without its folder being made.
             EXPECT_EQ(s.lastProject, "Work");
             EXPECT_EQ(s.lastType, records::RecordingType::brainstorm);
             EXPECT_FALSE(fs::exists(root() / "Work"));
         }},
        {"share format", "set_share_defaults", R"({"defaults":{"format":"html"}})",
         [](const records::Settings& s) { EXPECT_EQ(s.share.format, records::ShareFormat::html); }},
        {"Downloads offers", "set_offer_downloads", R"({"enabled":true})",
         [](const records::Settings& s) { EXPECT_TRUE(s.offerDownloads); }},
        {"screenshot preferences", "set_screenshot_prefs", R"({"placement":"end","links":"path"})",
         [](const records::Settings& s) {
             EXPECT_EQ(s.screenshotPlacement, records::ScreenshotPlacement::end);
             EXPECT_EQ(s.screenshotLinks, records::ScreenshotLinks::path);
         }},
        {"to local transcription with its model", "set_pipeline_settings",
         R"({"input":{"transcription":"whisper","transformProvider":"ollama",)"
         R"("ollamaBaseUrl":"  http://127.0.0.1:11434// ","ollamaModel":" qwen2.5:7b "}})",
         [](const records::Settings& s) {
             EXPECT_EQ(s.transcription, records::TranscriptionEngine::whisper);
             EXPECT_EQ(s.transformProvider, records::TransformProvider::ollama);
             EXPECT_EQ(s.ollamaBaseUrl, "http://127.0.0.1:11434");
             EXPECT_EQ(s.ollamaModel, "qwen2.5:7b");
         },
         [&](AppCoreParts& p) {
             // Both conditions for switching to local transcription are met, the counterpart to
             // the two whisper refusals in the other table.
             p.whisper_available = true;
             p.whisper_models = model_store("whisper", true);
         }},
        {"local engines already chosen, their models gone", "set_pipeline_settings",
         R"({"input":{"transcription":"whisper","transformProvider":"local",)"
         R"("ollamaBaseUrl":"http://localhost:11434","ollamaModel":"llama3.2"}})",
         [](const records::Settings& s) {
             // Engines already in use may be saved again even if they cannot run now; only
             // switching to them is refused. Otherwise a user whose model is gone could not save
             // the other pipeline fields.
             EXPECT_EQ(s.transcription, records::TranscriptionEngine::whisper);
             EXPECT_EQ(s.transformProvider, records::TransformProvider::local);
         },
         [&](AppCoreParts& p) {
             p.whisper_available = false;
             p.writer_server.reset();
             p.whisper_models = model_store("whisper-gone", false);
             // Stored before the core is built, so the request repeats the current engines and
             // does not change them. Without these two lines the same request would be a switch
             // and be refused.
             p.stored_settings.settings.transcription = records::TranscriptionEngine::whisper;
             p.stored_settings.settings.transformProvider = records::TransformProvider::local;
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        shell->states().clear();
        fs::remove_all(settings_file().parent_path());
        core_with(each.change);
        const std::size_t events_before = status_events();
        auto outcome = harness.call(each.command, each.arguments);
        ASSERT_TRUE(outcome.ok) << outcome.text;
        // This json is the program's own namespace for decoding records; the library's type is
        // written out as nlohmann::json in this file.
        auto answered = json::from_text<records::Settings>(outcome.text);
        ASSERT_TRUE(answered);
        each.check(*answered);
        EXPECT_EQ(*answered, core->settings());
        // The file must hold exactly the encoding of the answered record, so a field answered but
        // not saved, or saved differently, shows here.
        EXPECT_EQ(testing::read_file(settings_file()), storage::encode_settings_file(*answered).value());
        EXPECT_EQ(status_events() - events_before, 1u);
    }
}

TEST_F(SettingsCommandsTest, ANewRootIsCreatedResolvedAndGivenItsTemplates) {
    core_with();
    fs::create_directories(dir / "real");
    // The root is asked for through this link, to show that the saved path is the resolved one.
    fs::create_symlink(dir / "real", dir / "link");
    const std::size_t events_before = status_events();
    auto outcome = harness.call("set_root", nlohmann::json{{"root", (dir / "link" / "New").string()}}.dump());
    ASSERT_TRUE(outcome.ok) << outcome.text;
    auto answered = json::from_text<records::Settings>(outcome.text).value();
    // canonical needs a path that exists, so it is applied to the parent alone and the new name is
    // added after it. Asking for "link/New" must give "real/New".
    const fs::path expected = fs::canonical(dir / "real") / "New";
    EXPECT_EQ(answered.root, expected);
    EXPECT_EQ(core->settings().root, expected);
    // The template folder is filled as part of the change, so the files are there as soon as the
    // command has answered.
    for (const char* name : {"meeting.md", "brainstorm.md", "prompt.md"}) {
        EXPECT_TRUE(fs::is_regular_file(expected / pipeline::templates_folder_name / name)) << name;
    }
    EXPECT_EQ(status_events() - events_before, 1u);
    // The start flag is free again: the last project can change at once.
    EXPECT_TRUE(harness.call("set_last", R"({"project":"Inbox","kind":"meeting"})").ok);
}

TEST_F(SettingsCommandsTest, TheImportFolderIsMadeAndWatchedOnlyWhenAskedFor) {
    core_with();
    for (const char* project : {"Inbox", "Work", "Old"}) {
        fs::create_directories(root() / project);
    }
    // Marks one project as archived before the import folder is set; it is the one that must get
    // no subfolder later.
    ASSERT_TRUE(storage::write_archive_marker(root() / "Old", true, {}));
    // Sends one set_watch and returns the settings it answers. Without a folder the "dir" member
    // is left out altogether. A failed call is reported and gives default settings, because a
    // fatal assertion cannot be used in a function that returns a value.
    const auto set = [&](std::optional<fs::path> folder, bool on) {
        nlohmann::json arguments{{"on", on}, {"kind", "brainstorm"}};
        if (folder) {
            arguments["dir"] = folder->string();
        }
        auto outcome = harness.call("set_watch", arguments.dump());
        EXPECT_TRUE(outcome.ok) << outcome.text;
        return json::from_text<records::Settings>(outcome.text).value_or(records::Settings{});
    };

    // No folder: nothing is watched, whatever `on` says.
    auto none = set(std::nullopt, true);
    EXPECT_EQ(none.watchDir, std::nullopt);
    EXPECT_FALSE(none.watchOn);
    // The kind is saved even though there is no folder to watch.
    EXPECT_EQ(none.watchKind, records::RecordingType::brainstorm);

    // A new folder while off: made, but no project gets a subfolder.
    const fs::path imports = dir / "Imports";
    auto off = set(imports, false);
    EXPECT_EQ(off.watchDir, imports);
    EXPECT_FALSE(off.watchOn);
    EXPECT_TRUE(fs::is_directory(imports));
    // Empty although three projects exist: subfolders wait until watching is switched on.
    EXPECT_TRUE(fs::is_empty(imports));

    // On: every project that is not archived gets its subfolder.
    auto on = set(imports, true);
    EXPECT_TRUE(on.watchOn);
    EXPECT_TRUE(fs::is_directory(imports / "Inbox"));
    EXPECT_TRUE(fs::is_directory(imports / "Work"));
    EXPECT_FALSE(fs::exists(imports / "Old"));

    // A ".." among missing names is taken out before the check, and the folder kept is the one made.
    auto climbed = set(dir / "gone" / ".." / "Climbed", true);
    // "gone/../Climbed" becomes "Climbed" directly under the test folder. That folder is resolved
    // first, since the temporary path may itself lead through a link.
    EXPECT_EQ(climbed.watchDir, fs::canonical(dir.path()) / "Climbed");
    EXPECT_TRUE(fs::is_directory(dir / "Climbed" / "Work"));
    // The name that was climbed out of must not be created on the way.
    EXPECT_FALSE(fs::exists(dir / "gone"));

    // Showing it does not care whether it is watched.
    set(imports, false);
    ASSERT_TRUE(harness.call("reveal_watch_folder").ok);
    // One folder was opened, and by the path that was set.
    EXPECT_EQ(opened(1), imports.string() + "\n");
}

// Two folders overlap when they are equal or one holds the other, judged name by name.
// "/home/u/Quorvale Import" begins with the same letters as "/home/u/Quorvale" but is a sibling,
// so comparing the texts as prefixes would be wrong.
TEST_F(SettingsCommandsTest, TheOverlapTestComparesWholeNames) {
    struct Case {
        fs::path a;
        fs::path b;
        bool overlap;
    };
    const Case cases[] = {
        {"/home/u/Quorvale", "/home/u/Quorvale", true},
        {"/home/u/Quorvale", "/home/u/Quorvale/in", true},
        {"/home/u", "/home/u/Quorvale", true},
        {"/home/u/Quorvale", "/home/u/Quorvale Import", false},
        {"/home/u/Quorvale", "/home/u/Quorval", false},
        {"/", "/srv", true},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(folders_overlap(each.a, each.b), each.overlap) << each.a << " " << each.b;
        // The order of the two folders must not matter, so each pair is asked both ways.
        EXPECT_EQ(folders_overlap(each.b, each.a), each.overlap) << each.b << " " << each.a;
    }
}

TEST_F(SettingsCommandsTest, TheHotCornerCommandsAnswerTheRuntimeAndTheSavedConfiguration) {
    core_with();
    // The corner counts as unsupported for the whole test: switching it on is refused, switching
    // it off is still allowed.
    manage_hot_corner(false);
    const std::size_t events_before = status_events();
    auto refused =
        harness.call("set_hot_corner", R"({"cfg":{"enabled":true,"corner":"top-left","modifier":"ctrl"}})");
    EXPECT_EQ(error_of(refused).first, "hot_corner_unsupported");
    // Unlike a refused root, this refusal sends no status.
    EXPECT_EQ(status_events(), events_before);
    EXPECT_FALSE(core->settings().hotCorner.enabled);

    auto disabled =
        harness.call("set_hot_corner", R"({"cfg":{"enabled":false,"corner":"top-left","modifier":"ctrl"}})");
    ASSERT_TRUE(disabled.ok) << disabled.text;
    auto status = nlohmann::json::parse(disabled.text);
    EXPECT_EQ(status["supported"], false);
    EXPECT_EQ(status["reason"], "wayland");
    // The corner and the modifier are kept while the feature is off, so the answer shows the
    // configuration just sent.
    EXPECT_EQ(status["config"]["corner"], "top-left");
    EXPECT_EQ(status_events(), events_before + 1);
    // Setting and asking must give the same text, so a page can treat either answer alike.
    EXPECT_EQ(harness.call("hot_corner_status").text, disabled.text);
}

TEST_F(SettingsCommandsTest, FinishingTheWelcomeAnswersNullEveryTimeEvenWhenNothingCanBeSaved) {
    // Without a path there is no file to write the settings to.
    core_with([](AppCoreParts& p) { p.stored_settings.path.reset(); });
    // The second round calls it when the welcome is already finished, which must not turn into an
    // error.
    for (int round = 0; round < 2; ++round) {
        auto outcome = harness.call("finish_welcome");
        ASSERT_TRUE(outcome.ok) << outcome.text;
        EXPECT_EQ(outcome.text, "null");
    }
    // Held for this run only.
    EXPECT_TRUE(core->settings().onboarded);
}

}  // namespace
}  // namespace quorvale::app
