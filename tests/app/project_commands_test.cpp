/*
 * Runs the project commands through the door and compares their answers with the folders on disk,
 * the settings and the number of status events. SetUp() makes three projects, and names_on_disk()
 * scans the root anew at each use, so an answer is held against what the command really left
 * behind. One table covers the refusals, some of them while "Work" is kept recording or queued.
 * The other tests follow the effects of a success beyond the project's folder: templates, the
 * import subfolder, the last project and the archive marker.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/project_operations.hpp"
#include "command_fixture.hpp"
#include "pipeline/run/templates.hpp"
#include "storage/archive_marker.hpp"
#include "storage/project_names.hpp"
#include "storage/projects.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ProjectCommandsTest : public testing::CommandFixture {
protected:
    void SetUp() override {
        core_with();
        for (const char* project : {"Inbox", "Work", "Client"}) {
            fs::create_directories(root() / project);
        }
    }

    std::vector<std::string> names_on_disk() const { return storage::scan_projects(root()).value(); }
    // Compares the exact spelling, so after a rename from "Work" to "work" this holds only if the
    // folder's own name has changed.
    bool listed(const std::string& name) const { return std::ranges::count(names_on_disk(), name) == 1; }

    // Sets the last project as a page would.
    void set_last(const std::string& project) {
        // A fatal failure here leaves this helper only; the test that called it goes on.
        ASSERT_TRUE(harness.call("set_last", json{{"project", project}, {"kind", "meeting"}}.dump()).ok);
    }
};

TEST_F(ProjectCommandsTest, RefusalsAnswerTheirErrorAndLeaveTheProjectsAsTheyWere) {
    // `statuses` is the number of status events expected from the call, and `hold` is what keeps
    // "Work" busy meanwhile.
    struct Case {
        std::string name;
        std::string command;
        json arguments;
        std::string code;
        std::string message;
        std::size_t statuses;
        Hold hold = Hold::nothing;
    };
    // Asks the validator for its own wording, so the table does not repeat it. The name must be an
    // invalid one, since the error is taken without a check.
    const auto rule = [](std::string_view name) {
        return storage::validate_project_name(name).error().message();
    };
    // Uses the folder's own spelling: the case that asks for "work" expects this same text with
    // "Work".
    const std::string busy = "“Work” is recording or being processed; try again when it's done";
    // The order of checks shows in the answers: renaming the missing "Nope" to "a/b" reports the
    // missing project, not the bad name. 65 bytes is one over the limit, and "con.notes" is
    // refused for the part before its dot. One status event is expected from the busy refusals and
    // from the rename onto "client"; the others send none. The inbox cannot be archived, in
    // whatever case it is named.
    const Case cases[] = {
        {"create a name taken in another case",
         "create_project",
         {{"name", "inbox"}},
         "project_exists",
         "A project named “inbox” already exists",
         0},
        {"create 65 bytes",
         "create_project",
         {{"name", std::string(65, 'n')}},
         "invalid_project_name",
         "Project name is longer than 64 bytes",
         0},
        {"create with a leading blank",
         "create_project",
         {{"name", " Notes"}},
         "invalid_project_name",
         "Project name must not start or end with whitespace",
         0},
        {"create a device name",
         "create_project",
         {{"name", "con.notes"}},
         "invalid_project_name",
         "\"con\" is a reserved system name",
         0},
        {"create the templates name",
         "create_project",
         {{"name", "Templates"}},
         "invalid_project_name",
         rule("Templates"),
         0},
        {"rename from nothing to a bad name",
         "rename_project",
         {{"from", "Nope"}, {"to", "a/b"}},
         "project_not_found",
         "There is no project named “Nope”",
         0},
        {"rename to a bad name",
         "rename_project",
         {{"from", "Work"}, {"to", "a/b"}},
         "invalid_project_name",
         rule("a/b"),
         0},
        {"rename onto another project's name",
         "rename_project",
         {{"from", "Work"}, {"to", "client"}},
         "project_exists",
         "A project named “client” already exists",
         1},
        {"rename while recording",
         "rename_project",
         {{"from", "Work"}, {"to", "Job"}},
         "project_busy",
         busy,
         1,
         Hold::recording},
        {"rename while processing, named in another case",
         "rename_project",
         {{"from", "work"}, {"to", "Job"}},
         "project_busy",
         busy,
         1,
         Hold::queued},
        {"trash while recording",
         "trash_project",
         {{"name", "Work"}},
         "project_busy",
         busy,
         1,
         Hold::recording},
        {"trash while processing",
         "trash_project",
         {{"name", "Work"}},
         "project_busy",
         busy,
         1,
         Hold::queued},
        {"trash nothing",
         "trash_project",
         {{"name", "Nope"}},
         "project_not_found",
         "There is no project named “Nope”",
         0},
        {"archive the inbox",
         "set_project_archived",
         {{"name", "inbox"}, {"archived", true}},
         "invalid_project_name",
         "Inbox can't be archived",
         0},
        {"archive while processing",
         "set_project_archived",
         {{"name", "Work"}, {"archived", true}},
         "project_busy",
         busy,
         1,
         Hold::queued},
        {"archive while recording",
         "set_project_archived",
         {{"name", "Work"}, {"archived", true}},
         "project_busy",
         busy,
         1,
         Hold::recording},
        {"activity of nothing",
         "project_activity",
         {{"name", "Nope"}},
         "project_not_found",
         "There is no project named “Nope”",
         0},
        {"show nothing",
         "reveal_project",
         {{"name", "Nope"}},
         "project_not_found",
         "There is no project named “Nope”",
         0},
        {"templates of nothing",
         "reveal_templates",
         {{"project", "Nope"}},
         "project_not_found",
         "There is no project named “Nope”",
         0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Taken anew for each case, so a change is reported under the case that made it.
        const auto projects_before = names_on_disk();
        const records::Settings settings_before = core->settings();
        auto [outcome, statuses] =
            call_holding(each.hold, "Work", "20251216-0100", each.command, each.arguments.dump());

        const auto [code, message] = error_of(outcome);
        EXPECT_EQ(code, each.code) << outcome.text;
        EXPECT_EQ(message, each.message);
        EXPECT_EQ(statuses, each.statuses);
        EXPECT_EQ(names_on_disk(), projects_before);
        EXPECT_EQ(core->settings(), settings_before);
        // Two cases try to archive "Work" while it is busy; neither may leave a marker.
        EXPECT_FALSE(storage::read_archive_marker(root() / "Work"));
        // Clears the recording folder that a hold may have left in "Work", so that cases do not
        // build on each other. Where there is none, remove_all() does nothing.
        fs::remove_all(root() / "Work" / "20251216-0100");
    }
    // Checked once for the whole table: the refused requests to show a folder must not have opened
    // one.
    EXPECT_EQ(opened(0), "");
}

TEST_F(ProjectCommandsTest, CreatingSeedsTheTemplatesAndTheImportSubfolderWhenWatching) {
    // The library gets a meeting template of its own and no other, so the new project has to
    // receive this text and still end up with all three files.
    fs::create_directories(root() / pipeline::templates_folder_name);
    testing::write_file(root() / pipeline::templates_folder_name / "meeting.md", "Our own meeting template");
    const fs::path imports = dir / "Imports";
    // Sets the import folder but leaves watching off, which is the state in which creating a
    // project must not add a subfolder there.
    ASSERT_TRUE(
        harness.call("set_watch", json{{"dir", imports.string()}, {"on", false}, {"kind", "meeting"}}.dump())
            .ok);

    const std::size_t events_before = status_events();
    auto outcome = harness.call("create_project", R"({"name":"Notes"})");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    // A successful create answers with the full list of projects, in the order of the scan, and
    // not with the new name alone.
    EXPECT_EQ(json::parse(outcome.text), json(names_on_disk()));
    EXPECT_TRUE(listed("Notes"));
    EXPECT_EQ(status_events() - events_before, 1u);
    const fs::path own = root() / "Notes" / pipeline::templates_folder_name;
    EXPECT_EQ(testing::read_file(own / "meeting.md"), "Our own meeting template");
    EXPECT_TRUE(fs::is_regular_file(own / "brainstorm.md"));
    EXPECT_TRUE(fs::is_regular_file(own / "prompt.md"));
    EXPECT_FALSE(fs::exists(imports / "Notes"));  // not watched

    // The same folder, now watched: "Later" gets its import subfolder, while "Notes" above did
    // not.
    ASSERT_TRUE(
        harness.call("set_watch", json{{"dir", imports.string()}, {"on", true}, {"kind", "meeting"}}.dump())
            .ok);
    ASSERT_TRUE(harness.call("create_project", R"({"name":"Later"})").ok);
    EXPECT_TRUE(fs::is_directory(imports / "Later"));
}

TEST_F(ProjectCommandsTest, RenamingCarriesTheLastProjectAndTheImportSubfolder) {
    const fs::path imports = dir / "Imports";
    fs::create_directories(imports / "Inbox");
    ASSERT_TRUE(
        harness.call("set_watch", json{{"dir", imports.string()}, {"on", false}, {"kind", "meeting"}}.dump())
            .ok);
    // Three spellings name one project here: the folder "Inbox", "inbox" for the last project and
    // "INBOX" in the rename. The setting and the import subfolder must follow all the same.
    set_last("inbox");

    auto renamed = harness.call("rename_project", R"({"from":"INBOX","to":"Desk"})");
    ASSERT_TRUE(renamed.ok) << renamed.text;
    EXPECT_EQ(json::parse(renamed.text), json(names_on_disk()));
    EXPECT_TRUE(fs::is_directory(root() / "Desk"));
    EXPECT_FALSE(fs::exists(root() / "Inbox"));
    EXPECT_EQ(core->settings().lastProject, "Desk");
    EXPECT_TRUE(fs::is_directory(imports / "Desk"));  // renamed although watching is off
    EXPECT_FALSE(fs::exists(imports / "Inbox"));

    // A change of case only is a rename; the folder's own name changes nothing but still tells the pages.
    ASSERT_TRUE(harness.call("rename_project", R"({"from":"Work","to":"work"})").ok);
    EXPECT_EQ(fs::directory_entry(root() / "work").path().filename(), "work");
    EXPECT_TRUE(listed("work"));
    const std::size_t events_before = status_events();
    auto same = harness.call("rename_project", R"({"from":"Client","to":"Client"})");
    ASSERT_TRUE(same.ok) << same.text;
    EXPECT_EQ(json::parse(same.text), json(names_on_disk()));
    EXPECT_EQ(status_events() - events_before, 1u);
    // Neither of the two later renames concerned the last project, so the setting still names
    // "Desk".
    EXPECT_EQ(core->settings().lastProject, "Desk");
}

TEST_F(ProjectCommandsTest, ARenameWhoseLastProjectCannotBeSavedStaysDoneAndAnswersTheSaveError) {
    set_last("Work");
    // A folder stands where the settings' temporary file would be written, so saving fails. The
    // entry inside it keeps it from being removed as an empty folder or replaced by a rename.
    fs::create_directories(fs::path(settings_file().string() + ".tmp") / "in-the-way");
    const std::size_t events_before = status_events();
    auto outcome = harness.call("rename_project", R"({"from":"Work","to":"Job"})");
    // The error comes after the folder was renamed and nothing is rolled back, so a caller must
    // not take settings_error to mean that the project still has its old name.
    EXPECT_EQ(error_of(outcome).first, "settings_error");
    EXPECT_TRUE(fs::is_directory(root() / "Job"));
    EXPECT_EQ(core->settings().lastProject, "Work");
    // The pages are told even though the answer is an error, because the list of projects has
    // changed.
    EXPECT_EQ(status_events() - events_before, 1u);
}

TEST_F(ProjectCommandsTest, ActivitySaysRecordingBeforeProcessing) {
    const auto activity = [&](const std::string& name) {
        return harness.call("project_activity", json{{"name", name}}.dump()).text;
    };
    // The answer is a JSON string, so its quotes are part of the compared text.
    EXPECT_EQ(activity("Work"), R"("idle")");
    queue("Work", "20251216-0900");
    EXPECT_EQ(activity("work"), R"("processing")");
    EXPECT_EQ(activity("Client"), R"("idle")");
    // "Work" now has a queued recording and a running one, and the running one decides the answer.
    start_recording("Work", "20251216-1000");
    EXPECT_EQ(activity("Work"), R"("recording")");
    stop_recording();
    // Stopping ends the recording only; the held jobs must go as well before the project is idle.
    jobs->drop_all();
    EXPECT_EQ(activity("Work"), R"("idle")");
}

TEST_F(ProjectCommandsTest, ArchivingMovesTheLastProjectToTheInboxAndKeepsTheFirstTime) {
    set_last("Work");
    auto archived = harness.call("set_project_archived", R"({"name":"work","archived":true})");
    ASSERT_TRUE(archived.ok) << archived.text;
    // Archiving answers with the archived projects, under the folder's own name although the
    // request said "work".
    EXPECT_EQ(archived.text, R"(["Work"])");
    // An archived project does not stay the last one, so the inbox takes its place.
    EXPECT_EQ(core->settings().lastProject, "Inbox");
    // Kept as text to compare byte for byte: archiving a second time succeeds but must not rewrite
    // the marker, or the first time would be lost.
    const std::string marker = testing::read_file(root() / "Work" / "archive.json");
    EXPECT_EQ(harness.call("set_project_archived", R"({"name":"Work","archived":true})").text, R"(["Work"])");
    EXPECT_EQ(testing::read_file(root() / "Work" / "archive.json"), marker);
    EXPECT_EQ(harness.call("archived_projects").text, R"(["Work"])");
    // An archived project is still a project: list_projects names all three.
    EXPECT_EQ(json::parse(harness.call("list_projects").text), json(names_on_disk()));
    EXPECT_EQ(names_on_disk().size(), 3u);

    // Bringing it back is allowed while it is busy, and leaves the last project alone.
    queue("Work", "20251216-0900");
    auto back = harness.call("set_project_archived", R"({"name":"Work","archived":false})");
    ASSERT_TRUE(back.ok) << back.text;
    EXPECT_EQ(back.text, "[]");
    EXPECT_FALSE(fs::exists(root() / "Work" / "archive.json"));
    EXPECT_EQ(core->settings().lastProject, "Inbox");
    // Only archiving the inbox is refused. Asking to bring it back is accepted and answers the
    // empty list.
    EXPECT_EQ(harness.call("set_project_archived", R"({"name":"inbox","archived":false})").text, "[]");
}

TEST_F(ProjectCommandsTest, ShowingOpensTheFolderByItsOwnName) {
    ASSERT_TRUE(harness.call("reveal_project", R"({"name":"work"})").ok);
    // The path comes from the folder found on disk, not from the name in the request.
    EXPECT_EQ(opened(1), (root() / "Work").string() + "\n");
}

TEST_F(ProjectCommandsTest, TemplatesAreSeededBeforeTheirFolderOpens) {
    // Not even the root is left, so the command has to create the path down to the library as well
    // as the files in it.
    fs::remove_all(root());
    // A null project stands for the library shared by the projects.
    ASSERT_TRUE(harness.call("reveal_templates", R"({"project":null})").ok);
    const fs::path library = root() / pipeline::templates_folder_name;
    for (const char* name : {"meeting.md", "brainstorm.md", "prompt.md"}) {
        EXPECT_TRUE(fs::is_regular_file(library / name)) << name;
    }
    // Changed after the seeding, so finding this text in "Work" shows that a project's templates
    // are copied from the library as it is now.
    testing::write_file(library / "prompt.md", "Our prompt");
    fs::create_directories(root() / "Work");
    ASSERT_TRUE(harness.call("reveal_templates", R"({"project":"WORK"})").ok);
    EXPECT_EQ(testing::read_file(root() / "Work" / pipeline::templates_folder_name / "prompt.md"),
              "Our prompt");
    // One line for each opened folder, in the order of the calls; earlier lines stay, so the
    // second check includes the first path.
    const std::string both =
        library.string() + "\n" + (root() / "Work" / pipeline::templates_folder_name).string() + "\n";
    EXPECT_EQ(opened(2), both);

    // A templates folder that is a link is refused, and nothing opens.
    fs::create_directories(root() / "Linked");
    // This test does not create the target, and the refusal names the link itself, not something
    // absent behind it.
    fs::create_directory_symlink(dir / "elsewhere", root() / "Linked" / pipeline::templates_folder_name);
    auto linked = harness.call("reveal_templates", R"({"project":"Linked"})");
    const std::pair<std::string, std::string> refusal("template_invalid",
                                                      "Template folder is a symbolic link");
    EXPECT_EQ(error_of(linked), refusal);
    // Still the two earlier lines: the refusal came before a folder was opened.
    EXPECT_EQ(opened(0), both);
}

}  // namespace
}  // namespace quorvale::app
