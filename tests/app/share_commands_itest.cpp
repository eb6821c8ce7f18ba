/*
 * Sends the sharing commands (preview, export, mail, share sheet, formatted HTML) through the door
 * harness to a core with a recording folder on disk and a fake shell. A test reads the JSON answer
 * and then what the command left behind: written files, the remembered export folder, the shell's
 * log, status events and the lines of the opener script. The opener runs in a child process, so
 * lines that are expected from it are polled for. Captures and queued jobs that make a recording
 * busy are released between cases and at teardown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app_commands.hpp"
#include "app/share_operations.hpp"
#include "app/window_set.hpp"
#include "audio/capture_session.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_audio_source.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "platform/linux/desktop_launcher.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view stem = "Acme-2025-03-05-0907-meeting";

// A finished recording of "Acme" with its documents and three screenshots, a core whose desktop launcher
// is a real child process that writes down what it was asked to open, and a main window.
class ShareCommands : public testing::CoreFixture {
protected:
    ShareCommands() {
        const fs::path opener = dir / "open";
        // echo joins its arguments with blanks and >> appends, so one launch leaves one line in
        // the file and earlier lines survive.
        testing::write_file(opener, "#!/bin/sh\necho \"$@\" >> '" + (dir / "opened").string() + "'\n");
        fs::permissions(opener, fs::perms::owner_all);
        auto built = parts(jobs);
        // Nothing in this fixture makes the socket no-bus, so a file manager can't be reached over
        // the bus and a folder is opened through the script instead.
        built.launcher =
            std::make_shared<platform::LinuxDesktopLauncher>(platform::LinuxDesktopLauncher::Options{
                opener.string(), "unix:path=" + (dir / "no-bus").string(), 1000});
        core = app_core_arc(std::move(built));
        shell->states().manage(core);
        // Downloads is named but not created here, which lets a test tell from its existence
        // whether a command got as far as making it.
        shell->folders.downloads_folder = dir / "Downloads";
        shell->folders.profile_folder = dir / "home";
        const auto main_window = std::ranges::find_if(
            window_set(), [](const auto& entry) { return entry.label == window_label::main; });
        EXPECT_NE(main_window, window_set().end());
        EXPECT_TRUE(shell->create_window(*main_window));
        make_recording("Acme", "20250305-0907");
    }
    ~ShareCommands() override {
        // A test may leave a capture running or jobs held. They're let go in the destructor's
        // body, while core and jobs are still alive, since members are destroyed only after it.
        core->with_recording_slot([](audio::RecordingSlot& slot) {
            if (slot) {
                (void)audio::end_capture(slot);
            }
        });
        jobs->drop_all();
    }

    fs::path make_recording(const std::string& project, const std::string& folder) const {
        const fs::path path = root() / project / folder;
        fs::create_directories(path);
        testing::write_file(
            path / "pipeline.json",
            R"({"version":1,"kind":"meeting","stage":"done","errorCode":null,"errorMessage":null,)"
            R"("output":null,"updatedAt":"2025-03-05T09:10:00"})");
        // The heading is where the title "Budget review" comes from, and the line with a bare
        // screenshot name gives the mail draft something it must drop.
        testing::write_file(path / "summary.md", "# Budget review\n\nWe agreed.\n\nshot-00m05s.png\n");
        testing::write_file(path / "transcript.md", "# Transcript\n\nHello team.\n");
        testing::write_file(path / "audio.m4a", "not really audio");
        json shots = json::array();
        for (const std::string name : {"shot-00m05s.png", "shot-00m09s.png", "shot-01m00s.png"}) {
            testing::write_file(path / name, "png " + name);
            shots.push_back({{"file", name}, {"offsetMs", 5000}});
        }
        testing::write_file(path / "screenshots.json", shots.dump());
        return path;
    }

    // Arguments for export_recording and email_recording. The folder is fixed, so another
    // project's recording must use the same folder name to be reached. shots is null by default,
    // and the test that chooses nothing replaces it with an empty list.
    static std::string options(const std::string& project = "Acme", const std::string& format = "zip",
                               bool output = true, bool transcript = true) {
        return json{{"opts",
                     {{"project", project},
                      {"folder", "20250305-0907"},
                      {"format", format},
                      {"output", output},
                      {"transcript", transcript},
                      {"audio", false},
                      {"shots", nullptr}}}}
            .dump();
    }

    // The capture begins inside with_recording_slot, on the slot that makes a recording busy for
    // the share commands. A failed ASSERT returns from this helper only, not from the test that
    // called it.
    void start_recording(const std::string& project, const std::string& folder) {
        auto started = core->with_recording_slot([&](audio::RecordingSlot& slot) {
            return audio::begin_capture(
                slot, root() / project / folder, project, records::RecordingType::meeting,
                std::make_unique<testing::FakeAudioSource>(48000), audio::encoder::aac_writer_open);
        });
        ASSERT_TRUE(started);
    }

    // What the launcher was asked to open so far, waiting a while for `lines` of it.
    std::vector<std::string> opened(std::size_t lines) const {
        // The file is read afresh in each round, hence the clear; otherwise lines already found
        // would count twice. After the deadline it returns whatever is there, so a caller has to
        // check the size itself.
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(10s);
        std::vector<std::string> found;
        do {
            found.clear();
            if (fs::exists(dir / "opened")) {
                std::istringstream text(testing::read_file(dir / "opened"));
                for (std::string line; std::getline(text, line);) {
                    found.push_back(line);
                }
            }
            if (found.size() >= lines) {
                break;
            }
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return found;
    }

    std::size_t statuses() const { return shell->events_named("recording-status").size(); }

    // Default initialisers run in this order before the constructor's body: jobs is ready when the
    // body passes it to parts, and commands exists before harness takes its door. core stays null
    // until the body sets it.
    std::shared_ptr<testing::HeldJobSpawner> jobs = std::make_shared<testing::HeldJobSpawner>();
    std::shared_ptr<AppCore> core;
    AppCommands commands{2};
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(ShareCommands, ABusyOrMissingRecordingIsRefusedByEveryShareCommand) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string project;
        std::string code;
    };
    // The first case spells the project ACME and is still busy, so the match ignores letter case.
    // "Board" must not exist while these cases run; its recording is made only after the loop.
    const Case cases[] = {
        {"being recorded, asked for in other letters", [this] { start_recording("Acme", "20250305-0907"); },
         "ACME", "recording_busy"},
        {"queued for the pipeline",
         [this] {
             ASSERT_TRUE(core->queue_pipeline(
                 {root(), "Acme", "20250305-0907", std::nullopt, records::RecordingType::meeting}, false));
         },
         "Acme", "recording_busy"},
        {"no such project", [] {}, "Board", "project_not_found"},
        {"a name that breaks the rules", [] {}, "a/b", "invalid_project_name"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        each.arrange();
        // Taken after arrange, because starting a capture or queueing a job may log or send a
        // status of its own.
        const std::size_t statuses_before = statuses();
        const std::size_t log_before = shell->log_lines().size();
        for (const std::string command : {"export_recording", "email_recording"}) {
            auto outcome = harness.call(command, options(each.project));
            ASSERT_FALSE(outcome.ok) << command << " " << outcome.text;
            EXPECT_EQ(json::parse(outcome.text)["code"], each.code) << command;
        }
        auto preview = harness.call("share_preview",
                                    json{{"project", each.project}, {"folder", "20250305-0907"}}.dump());
        ASSERT_FALSE(preview.ok);
        EXPECT_EQ(json::parse(preview.text)["code"], each.code);
        if (each.code == "recording_busy") {
            EXPECT_EQ(json::parse(preview.text)["message"],
                      "This recording is still recording or being processed; try again when it's done");
        }
        // No dialog, no scope, no package, no status.
        EXPECT_EQ(shell->log_lines().size(), log_before);
        EXPECT_EQ(statuses(), statuses_before);
        // The mail command creates Downloads before it checks the chosen parts, so a missing
        // folder here shows that the refusal came earlier still.
        EXPECT_FALSE(fs::exists(dir / "Downloads"));
        EXPECT_FALSE(fs::exists(dir / "opened"));
        // Undoes whatever arrange did, so the next case meets an idle core and the Acme preview
        // after the loop can succeed.
        core->with_recording_slot([](audio::RecordingSlot& slot) {
            if (slot) {
                (void)audio::end_capture(slot);
            }
        });
        jobs->drop_all();
    }
    // The running recording of another project with the same folder name keeps this one shareable.
    make_recording("Board", "20250305-0907");
    start_recording("Board", "20250305-0907");
    EXPECT_TRUE(harness.call("share_preview", R"({"project":"Acme","folder":"20250305-0907"})").ok);
}

TEST_F(ShareCommands, ThePreviewLetsThePageLoadTheScreenshotsAndNothingElse) {
    auto outcome = harness.call("share_preview", R"({"project":"acme","folder":"20250305-0907"})");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    auto preview = json::parse(outcome.text);
    EXPECT_EQ(preview["name"], stem);
    EXPECT_EQ(preview["title"], "Budget review");
    ASSERT_EQ(preview["shots"].size(), 3u);
    std::vector<std::string> allowed;
    for (const std::string& line : shell->log_lines()) {
        if (line.starts_with("asset ")) {
            // "asset " is six characters long, so substr(6) leaves the path. Comparing the whole
            // list checks order and count too: one more allowed file, such as audio.m4a, would
            // fail the test.
            allowed.push_back(fs::path(line.substr(6)).filename().string());
        }
    }
    EXPECT_EQ(allowed, (std::vector<std::string>{"shot-00m05s.png", "shot-00m09s.png", "shot-01m00s.png"}));
}

TEST_F(ShareCommands, ExportAsksWhereAndGivesTheNameItsExtension) {
    struct Case {
        std::string chosen;
        std::string format;
        std::string written;
    };
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // The extension is added unless the name already ends in it, whatever the letter case:
    // "Report.ZIP" stays as it is, while "report.txt" becomes "report.txt.zip" because .txt is not
    // the format's own extension and isn't replaced.
    const Case cases[] = {
        {"report", "zip", "report.zip"},
        {"Report.ZIP", "zip", "Report.ZIP"},
        {"report.txt", "zip", "report.txt.zip"},
        {"page", "html", "page.html"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.chosen);
        shell->script_dialog({out / each.chosen});
        const std::size_t statuses_before = statuses();
        auto outcome = harness.call("export_recording", options("Acme", each.format));
        ASSERT_TRUE(outcome.ok) << outcome.text;
        auto result = json::parse(outcome.text);
        EXPECT_EQ(result["path"], (out / each.written).string());
        EXPECT_EQ(result["file"], each.written);
        EXPECT_EQ(result["bytes"], fs::file_size(out / each.written));
        EXPECT_EQ(statuses(), statuses_before + 1);
        EXPECT_EQ(core->settings().exportDir, out);
    }
    // The last case was html, hence the .html name and the web page filter; the folder is out
    // because the earlier exports had saved it in exportDir.
    const auto dialog = shell->save_dialogs().back();
    EXPECT_EQ(dialog.title, "Export recording");
    EXPECT_EQ(dialog.file_name, std::string(stem) + ".html");
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "Web page");
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"html"});
    EXPECT_EQ(dialog.parent_window, "main");
    EXPECT_EQ(dialog.folder, out);
    // Each written file is shown in the file manager (its folder, as no file manager answers on a bus).
    EXPECT_EQ(opened(4).size(), 4u);
}

TEST_F(ShareCommands, ExportNeverReplacesAFileTheUserDidNotConfirm) {
    const fs::path out = dir / "out";
    fs::create_directories(out);
    testing::write_file(out / "report.zip", "mine");
    // The dialog saw only "report"; the extension turns it into report.zip, which exists and which
    // the user was not asked about, so the export takes the next free name, "report 2.zip".
    shell->script_dialog({out / "report"});
    auto grown = json::parse(harness.call("export_recording", options()).text);
    EXPECT_EQ(grown["file"], "report 2.zip");
    EXPECT_EQ(testing::read_file(out / "report.zip"), "mine");

    // The dialog asked before it gave back the very name that exists.
    shell->script_dialog({out / "report.zip"});
    auto confirmed = json::parse(harness.call("export_recording", options()).text);
    EXPECT_EQ(confirmed["file"], "report.zip");
    EXPECT_NE(testing::read_file(out / "report.zip"), "mine");
    EXPECT_FALSE(fs::exists(out / "report 3.zip"));
}

TEST_F(ShareCommands, ACancelledExportWritesNothingAndRemembersNothing) {
    // An empty answer stands for a cancelled dialog. Cancelling is not an error: the call succeeds
    // with JSON null.
    shell->script_dialog({});
    const std::size_t statuses_before = statuses();
    auto outcome = harness.call("export_recording", options());
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.text, "null");
    EXPECT_EQ(core->settings().exportDir, std::nullopt);
    EXPECT_EQ(statuses(), statuses_before);
    EXPECT_FALSE(fs::exists(dir / "opened"));
}

TEST_F(ShareCommands, TheExportFolderFallsBackWhenTheRememberedOneIsGone) {
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fs::create_directories(dir / "Downloads");
    shell->script_dialog({out / "first"});
    ASSERT_TRUE(harness.call("export_recording", options()).ok);
    struct Step {
        std::string name;
        std::function<void()> change;
        fs::path folder;
    };
    // The steps build on each other: a change stays in force for the later ones, so they must run
    // in this order. With out already deleted, clearing Downloads leaves the home folder, and
    // clearing that too leaves the library root.
    const Step steps[] = {
        {"remembered", [] {}, out},
        {"removed: Downloads", [&] { fs::remove_all(out); }, dir / "Downloads"},
        {"no Downloads: the home folder", [&] { shell->folders.downloads_folder.reset(); }, dir / "home"},
        {"no home either: the library", [&] { shell->folders.profile_folder.reset(); }, root()},
    };
    for (const auto& each : steps) {
        SCOPED_TRACE(each.name);
        each.change();
        EXPECT_EQ(export_folder(*shell, *core), each.folder);
    }
    // A folder that is gone stays in the settings.
    EXPECT_EQ(core->settings().exportDir, out);
}

TEST_F(ShareCommands, MailingTwiceWritesTwoPackagesAndOpensTheMessageAndTheFolder) {
    auto first = harness.call("email_recording", options());
    ASSERT_TRUE(first.ok) << first.text;
    EXPECT_EQ(json::parse(first.text)["file"], std::string(stem) + ".zip");
    const std::string first_bytes = testing::read_file(dir / "Downloads" / (std::string(stem) + ".zip"));
    auto second = harness.call("email_recording", options());
    ASSERT_TRUE(second.ok) << second.text;
    EXPECT_EQ(json::parse(second.text)["file"], std::string(stem) + " 2.zip");
    EXPECT_EQ(testing::read_file(dir / "Downloads" / (std::string(stem) + ".zip")), first_bytes);

    // Two mails with two launches each, the message and the folder, make four lines. They're
    // counted by content and not by position, so the order in which the launches write doesn't
    // matter.
    const auto lines = opened(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::ranges::count_if(lines,
                                    [](const std::string& line) {
                                        return line.starts_with(
                                            "mailto:?subject=Budget%20review&body=Acme%20%C2%B7%20Meeting");
                                    }),
              2);
    EXPECT_EQ(std::ranges::count(lines, (dir / "Downloads").string()), 2);
}

TEST_F(ShareCommands, AMailWithNothingChosenMakesTheFolderButWritesNoFile) {
    auto nothing = json::parse(options("Acme", "zip", false, false));
    // options() already has audio off; with output and transcript off and an empty shot list, no
    // part remains. The folder is made before that is noticed, which is why it exists but is
    // empty.
    nothing["opts"]["shots"] = json::array();
    auto outcome = harness.call("email_recording", nothing.dump());
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(json::parse(outcome.text),
              json::parse(R"({"code":"io_error","message":"Choose at least one part to share"})"));
    EXPECT_TRUE(fs::is_directory(dir / "Downloads"));
    EXPECT_TRUE(fs::is_empty(dir / "Downloads"));
    EXPECT_FALSE(fs::exists(dir / "opened"));
}

TEST_F(ShareCommands, TheMailDraftCarriesTheTitleAndTheWrittenDocumentOnlyWhenChosen) {
    records::ShareOptions chosen{"Acme", "20250305-0907", records::ShareFormat::zip, true, false, false, {}};
    auto with_document = email_draft(*core, chosen);
    ASSERT_TRUE(with_document);
    EXPECT_NE(with_document->find("We%20agreed."), std::string::npos) << *with_document;
    // summary.md has this name on a line of its own, so its absence shows that the draft filters
    // the document's text.
    EXPECT_EQ(with_document->find("shot-00m05s"), std::string::npos) << *with_document;

    chosen.output = false;
    auto meta_only = email_draft(*core, chosen);
    ASSERT_TRUE(meta_only);
    EXPECT_EQ(meta_only->find("We%20agreed."), std::string::npos);

    // Without a written document there is no title from it either.
    fs::remove(root() / "Acme" / "20250305-0907" / "summary.md");
    fs::remove(root() / "Acme" / "20250305-0907" / "transcript.md");
    chosen.output = true;
    auto untitled = email_draft(*core, chosen);
    ASSERT_TRUE(untitled);
    EXPECT_TRUE(untitled->starts_with("mailto:?subject=Untitled%20recording&body=Acme%20%C2%B7%20"))
        << *untitled;
}

TEST_F(ShareCommands, TheShareSheetIsRefusedAfterItsArgumentsAreRead) {
    const std::string opts = json::parse(options())["opts"].dump();
    auto refused = harness.call("share_sheet",
                                R"({"opts":)" + opts + R"(,"anchor":{"x":1,"y":2,"width":3,"height":4}})");
    EXPECT_EQ(json::parse(refused.text),
              json::parse(R"({"code":"io_error","message":"The share sheet is only available on macOS"})"));
    // The same options without anchor now fail on the missing argument instead of the platform,
    // which shows the order of the two checks. This error is a bare JSON string, hence the
    // quotation mark at the start of the expected text, while the refusal above is an object with
    // code and message.
    auto unread = harness.call("share_sheet", R"({"opts":)" + opts + "}");
    EXPECT_FALSE(unread.ok);
    EXPECT_TRUE(unread.text.starts_with(R"("invalid args `anchor` for command `share_sheet`: )"))
        << unread.text;
}

TEST_F(ShareCommands, FormattedHtmlLeavesOutEveryScreenshotAndShowsRawHtmlAsText) {
    // Both ways of naming a screenshot are in the input, a bare line and a Markdown image. Looking
    // for "shot-00m" as well as for an img tag makes sure that no file name is left behind as
    // plain text.
    auto outcome = harness.call(
        "formatted_html",
        json{{"markdown",
              "# Notes\n\nshot-00m05s.png\n\n![shot-00m09s.png](shot-00m09s.png)\n\n<b>bold</b>\n"}}
            .dump());
    ASSERT_TRUE(outcome.ok) << outcome.text;
    const std::string html = json::parse(outcome.text);
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_EQ(html.find("shot-00m"), std::string::npos) << html;
    EXPECT_NE(html.find("<h1>Notes</h1>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
}

}  // namespace
}  // namespace quorvale::app
