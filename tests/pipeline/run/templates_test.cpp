/*
 * Checks the template texts for each recording type and the folders they can be overridden from. A
 * lookup tries the project's folder, then the library at the root, then the built-in text, and
 * stops with an error at a file it cannot use. Seeding fills the gaps in a project's folder in
 * advance and passes over an unusable library file instead. The tests change files between calls
 * and expect the next call to see the change.
 */
#include "pipeline/run/templates.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string error_message(const base::AppError& error) {
    // Checks the code on the way, so each message compared through this helper also belongs to a
    // "template_invalid" error. EXPECT lets it go on and return the message.
    EXPECT_EQ(error.code(), "template_invalid");
    return error.message();
}

TEST(BuiltinTemplates, AreByteExactWithOneFinalLineFeed) {
    const std::string meeting = builtin_template(RecordingType::meeting);
    const std::string brainstorm = builtin_template(RecordingType::brainstorm);
    const std::string prompt = builtin_template(RecordingType::prompt);
    // These sizes count bytes, so any edit to a built-in text has to change its number here as
    // well.
    EXPECT_EQ(meeting.size(), 479u);
    EXPECT_EQ(brainstorm.size(), 393u);
    EXPECT_EQ(prompt.size(), 414u);
    for (const std::string* text : {&meeting, &brainstorm, &prompt}) {
        EXPECT_TRUE(text->ends_with(".\n") && !text->ends_with("\n\n"));
    }
    EXPECT_TRUE(meeting.starts_with("You are given the transcript of a meeting. Write a concise summary"));
    // The search string spans the line feeds, so it also checks the blank line before the heading.
    EXPECT_NE(meeting.find("\n\n## Action items\nA bullet list of tasks, with the owner"), std::string::npos);
    EXPECT_TRUE(brainstorm.ends_with("Do not invent ideas that are not in the transcript.\n"));
    EXPECT_TRUE(prompt.ends_with("\n\nReply with the prompt only, in the language of the transcript.\n"));
}

class TemplatesTest : public ::testing::Test {
protected:
    TempDir root;
    // Neither this folder nor the project's is made by the fixture; a test that needs one creates
    // it.
    fs::path library() const { return root / ".templates"; }
    fs::path project() const { return root / "Work" / ".templates"; }
    base::Result<std::string> for_meeting() const {
        return template_for_pipeline(root.path(), "Work", RecordingType::meeting);
    }
};

TEST_F(TemplatesTest, LookupGoesProjectThenLibraryThenBuiltin) {
    // With both folders missing the lookup falls through to the built-in text and is not an error.
    EXPECT_EQ(for_meeting().value(), builtin_template(RecordingType::meeting));
    fs::create_directories(library());
    write_file(library() / "meeting.md", "library\n");
    EXPECT_EQ(for_meeting().value(), "library\n");
    fs::create_directories(project());
    write_file(project() / "meeting.md", "  project  \n");
    EXPECT_EQ(for_meeting().value(), "  project  \n");  // used untrimmed
    // The fallback works for each type by itself: both folders exist by now, but neither has a
    // prompt.md.
    EXPECT_EQ(template_for_pipeline(root.path(), "Work", RecordingType::prompt).value(),
              builtin_template(RecordingType::prompt));
}

TEST_F(TemplatesTest, AnUnusableFileIsAnErrorNotAFallback) {
    fs::create_directories(library());
    fs::create_directories(project());
    // A good library file is there throughout, so a lookup that skipped the bad project file would
    // succeed and fail the assertion below.
    write_file(library() / "meeting.md", "fine");
    struct Row {
        std::function<void()> arrange;
        std::string message;
    };
    // 65537 is one byte over 64 times 1024, and the bytes FF and FE cannot occur in UTF-8. The
    // last row links to the good library file, so it is the link that is refused and not its
    // content.
    const Row rows[] = {
        {[&] { write_file(project() / "meeting.md", " \n\t "); }, "Template Work/.templates/meeting.md: is empty"},
        {[&] { write_file(project() / "meeting.md", "\xFF\xFE"); }, "Template Work/.templates/meeting.md: is not UTF-8"},
        {[&] { write_file(project() / "meeting.md", std::string(65537, 'a')); },
         "Template Work/.templates/meeting.md: is larger than 64 KiB"},
        {[&] { fs::create_directory(project() / "meeting.md"); }, "Template Work/.templates/meeting.md: is not a file"},
        {[&] { fs::create_symlink(library() / "meeting.md", project() / "meeting.md"); },
         "Template Work/.templates/meeting.md: is not a file"},
    };
    for (const Row& row : rows) {
        // One row leaves a folder under this name, so the removal has to handle folders as well as
        // files.
        fs::remove_all(project() / "meeting.md");
        row.arrange();
        const auto result = for_meeting();
        ASSERT_FALSE(result.has_value()) << row.message;
        EXPECT_EQ(error_message(result.error()), row.message);
    }
    fs::remove_all(project() / "meeting.md");
    // Exactly 64 times 1024 bytes is still accepted, so the limit includes its own value.
    write_file(project() / "meeting.md", std::string(65536, 'a'));
    EXPECT_EQ(for_meeting().value().size(), 65536u);
}

TEST_F(TemplatesTest, FolderThatIsAFileOrALinkIsRefused) {
    write_file(library(), "not a folder");
    EXPECT_EQ(error_message(for_meeting().error()), "Template folder is not a folder");
    fs::remove(library());
    // The link leads to a real folder, so being a link is the only reason left to refuse it.
    fs::create_directories(root / "elsewhere");
    fs::create_symlink(root / "elsewhere", library());
    EXPECT_EQ(error_message(for_meeting().error()), "Template folder is a symbolic link");
}

TEST_F(TemplatesTest, SeedingWritesOnlyMissingFilesAndLeavesNoTemporaries) {
    fs::create_directories(project());
    write_file(project() / "meeting.md", "");                          // an empty file stays
    fs::create_symlink("nowhere", project() / "brainstorm.md");      // so does a dangling link
    fs::create_directories(library());
    // Seeding prefers the library's text to the built-in one, as a lookup would.
    write_file(library() / "prompt.md", "from the library\n");
    const auto written = ensure_templates(root.path(), "Work");
    ASSERT_TRUE(written.has_value());
    // Only the types that were really written are reported, not those whose entry was kept.
    EXPECT_EQ(*written, std::vector<RecordingType>{RecordingType::prompt});
    EXPECT_EQ(read_file(project() / "prompt.md"), "from the library\n");
    EXPECT_EQ(read_file(project() / "meeting.md"), "");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(project())) {
        ++entries;
    }
    // The three are the empty file, the dangling link, which the iterator counts too, and the new
    // prompt.md. A temporary file left behind would make it four.
    EXPECT_EQ(entries, 3u);
}

TEST_F(TemplatesTest, SeedingFromAnUnusableLibraryFileTakesTheBuiltinText) {
    fs::create_directories(library());
    // A lookup would report this blank file as empty, whereas seeding has to go on with the
    // built-in text. The project folder does not exist yet, so seeding must create it too.
    write_file(library() / "meeting.md", "   ");
    ASSERT_TRUE(ensure_templates(root.path(), "Work").has_value());
    EXPECT_EQ(read_file(project() / "meeting.md"), builtin_template(RecordingType::meeting));
    EXPECT_EQ(read_file(project() / "brainstorm.md"), builtin_template(RecordingType::brainstorm));
}

TEST_F(TemplatesTest, OldTemplatesFolderMovesOnlyWhenTheNewOneIsMissing) {
    fs::create_directories(root / "templates");
    write_file(root / "templates" / "meeting.md", "old");
    EXPECT_EQ(migrate_templates_folder(root.path()).value(), true);
    EXPECT_EQ(read_file(library() / "meeting.md"), "old");
    // With the old folder gone there is nothing to move, which is the answer false and not an
    // error.
    EXPECT_EQ(migrate_templates_folder(root.path()).value(), false);

    fs::create_directories(root / "templates");
    EXPECT_EQ(migrate_templates_folder(root.path()).value(), false);  // ".templates" exists already
    fs::remove_all(root / "templates");
    // The new folder is cleared away as well, so that only the link can be the reason for the next
    // false.
    fs::remove_all(library());
    fs::create_directories(root / "real");
    fs::create_symlink(root / "real", root / "templates");
    EXPECT_EQ(migrate_templates_folder(root.path()).value(), false);  // a link is left alone
}

}  // namespace
}  // namespace quorvale::pipeline
