/*
 * Checks how project folders below the library root are found, created, renamed and listed, on
 * real directories in a temporary folder. Lookups ignore case but answer with the name on disk,
 * while links, plain files and invalid names do not count as projects. For creating and renaming,
 * however, an entry of another kind still occupies its name. The last test covers prepare_root,
 * which turns a path into an absolute root free of links.
 */
#include "storage/projects.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "storage/library_root.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using base::AppError;
using testing::TempDir;
using testing::write_file;

class Projects : public ::testing::Test {
protected:
    // Nothing exists here until a test creates it; make_project also creates the root on first
    // use.
    fs::path root() const { return dir_ / "Library"; }
    void make_project(const std::string& name) { fs::create_directories(root() / name); }

    TempDir dir_;
};

TEST_F(Projects, ResolveIgnoresCaseAndPrefersExactName) {
    make_project("Work");
    make_project("work-notes");
    // The answer is the name as stored, not as typed, and "work-notes" must not match on its
    // beginning.
    EXPECT_EQ(resolve_project(root(), "WORK"), "Work");
    EXPECT_EQ(resolve_project(root(), "work"), "Work");
    EXPECT_EQ(resolve_project(root(), "Work"), "Work");

    make_project("work");  // a case-sensitive file system may hold both
    EXPECT_EQ(resolve_project(root(), "work"), "work");
    EXPECT_EQ(resolve_project(root(), "Work"), "Work");
}

TEST_F(Projects, ResolveRefusesMissingLinksAndBadNames) {
    make_project("Real");
    fs::create_directory_symlink(root() / "Real", root() / "Alias");
    write_file(root() / "Notes", "a file, not a project");

    // The link leads to a real project folder and is refused all the same.
    EXPECT_EQ(resolve_project(root(), "Alias").error(), AppError(AppError::Kind::ProjectNotFound, "Alias"));
    // "notes" matches the file Notes once case is ignored, but a file is no project. The error
    // carries the name as it was typed.
    EXPECT_EQ(resolve_project(root(), "notes").error(), AppError(AppError::Kind::ProjectNotFound, "notes"));
    EXPECT_EQ(resolve_project(root(), "Missing").error(),
              AppError(AppError::Kind::ProjectNotFound, "Missing"));
    // An invalid name is reported as such and not as a missing project.
    EXPECT_EQ(resolve_project(root(), "a/b").error().code(), "invalid_project_name");
}

TEST_F(Projects, CreateRefusesAnyEntryEqualIgnoringCase) {
    make_project("Work");
    write_file(root() / "Notes", "");
    EXPECT_EQ(create_project_folder(root(), "WORK").error(), AppError(AppError::Kind::ProjectExists, "WORK"));
    // A plain file called Notes is enough to block the new folder.
    EXPECT_EQ(create_project_folder(root(), "notes").error(),
              AppError(AppError::Kind::ProjectExists, "notes"));
    EXPECT_EQ(create_project_folder(root(), "con").error().code(), "invalid_project_name");
    ASSERT_TRUE(create_project_folder(root(), "Ideas"));
    EXPECT_TRUE(fs::is_directory(root() / "Ideas"));
}

TEST_F(Projects, CreateMakesAMissingRoot) {
    // Three levels are missing, so the root's parents have to be created too.
    const fs::path deep = dir_ / "a" / "b" / "Library";
    ASSERT_TRUE(create_project_folder(deep, "First"));
    EXPECT_TRUE(fs::is_directory(deep / "First"));
}

TEST_F(Projects, RenameAllowsCaseChangeButNoClash) {
    make_project("notes");
    make_project("work");
    // The new name equals the folder's own when case is ignored, so the clash check must not count
    // the folder being renamed.
    ASSERT_TRUE(rename_project_folder(root(), "notes", "Notes"));
    EXPECT_TRUE(fs::is_directory(root() / "Notes"));
    EXPECT_FALSE(fs::exists(root() / "notes"));

    // "Work" clashes with the other folder, work, although the spelling differs.
    EXPECT_EQ(rename_project_folder(root(), "Notes", "Work").error(),
              AppError(AppError::Kind::ProjectExists, "Work"));
    EXPECT_TRUE(rename_project_folder(root(), "Notes", "Notes"));  // unchanged: nothing to do
    EXPECT_EQ(rename_project_folder(root(), "Notes", "").error().code(), "invalid_project_name");
    ASSERT_TRUE(rename_project_folder(root(), "Notes", "Journal"));
    EXPECT_TRUE(fs::is_directory(root() / "Journal"));
}

TEST_F(Projects, ScanListsRealProjectFoldersNewestFirst) {
    make_project("Older");
    // Gives the two folders distinct times, since the listing is ordered by age.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    make_project("Newer");
    // This and the next four entries must stay out: two names break the rules, one is a file and
    // one a link.
    make_project(".templates");
    make_project("bad..name");
    write_file(root() / "file-project", "");
    fs::create_directory_symlink(root() / "Older", root() / "Linked");

    auto projects = scan_projects(root());
    ASSERT_TRUE(projects);
    EXPECT_EQ(*projects, (std::vector<std::string>{"Newer", "Older"}));
}

TEST_F(Projects, MissingRootListsNothing) {
    // A missing root counts as an empty library, not as an error, whereas a file in its place is
    // reported as NotADirectory.
    EXPECT_EQ(scan_projects(dir_ / "absent"), std::vector<std::string>{});
    EXPECT_EQ(matching_projects(dir_ / "absent", "x"), std::vector<std::string>{});
    write_file(dir_ / "not-a-folder", "");
    EXPECT_EQ(scan_projects(dir_ / "not-a-folder").error(), base::app_error_from_io(base::IoErrorKind::NotADirectory));
}

TEST_F(Projects, MatchingKeepsEveryKindOfEntry) {
    make_project("Work");
    write_file(root() / "WORK", "");
    fs::create_directory_symlink(root() / "Work", root() / "work");
    // Unlike resolve_project, this returns each entry whose name matches: the folder, the file and
    // the link.
    auto matches = matching_projects(root(), "wOrK");
    ASSERT_TRUE(matches);
    // Directory order is not defined, so the names are sorted before comparing.
    std::sort(matches->begin(), matches->end());
    EXPECT_EQ(*matches, (std::vector<std::string>{"WORK", "Work", "work"}));
}

TEST_F(Projects, WatchFolderEntryTest) {
    make_project("Client");
    // A real folder with a valid name, and yet it must not pass the watch-folder test below.
    make_project("Imported");
    make_project(".hidden");
    make_project("con");
    write_file(root() / "file", "");
    auto entries = list_folder(root());
    ASSERT_TRUE(entries);
    std::vector<std::string> passed;
    for (const FolderEntry& entry : *entries) {
        if (auto project = project_dir_entry_name(entry)) {
            EXPECT_EQ(project->path, root() / project->name);
            passed.push_back(project->name);
        }
    }
    EXPECT_EQ(passed, std::vector<std::string>{"Client"});
}

TEST_F(Projects, NextProjectFolderSkipsLinksFilesAndBadNames) {
    make_project("Work");
    make_project(".hidden");
    make_project("Notes");
    write_file(root() / "file", "");
    fs::create_directory_symlink(root() / "Work", root() / "Linked");
    // The order of this list decides, not that on disk. The span refers to the vector, which must
    // therefore outlive it.
    const std::vector<std::string> names{"missing", ".hidden", "Linked", "file", "Work", "Linked", "Notes"};
    std::span<const std::string> rest(names);
    // Skips a missing name, a hidden one, a link and a file, then answers with the fifth of seven
    // entries; the span moves along, so the next call goes on from there.
    EXPECT_EQ(next_project_folder(root(), rest), "Work");
    EXPECT_EQ(rest.size(), 2u);  // consumed up to and including the answer
    EXPECT_EQ(next_project_folder(root(), rest), "Notes");
    EXPECT_EQ(next_project_folder(root(), rest), std::nullopt);
    EXPECT_TRUE(rest.empty());
}

TEST(LibraryRoot, PreparesAbsoluteRootsOnly) {
    TempDir dir;
    EXPECT_EQ(prepare_root("relative/path").error(),
              AppError(AppError::Kind::InvalidRoot, "Root must be an absolute path"));
    EXPECT_EQ(prepare_root("").error().code(), "invalid_root");

    // Neither directory exists yet. prepare_root creates them and returns the path with the ".."
    // resolved.
    auto prepared = prepare_root(dir / "new" / "root" / ".." / "root");
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, fs::canonical(dir / "new" / "root"));

    fs::create_directory_symlink(dir / "new", dir / "alias");
    // Links are followed here, so both spellings of the root end in one path.
    EXPECT_EQ(prepare_root(dir / "alias" / "root"), fs::canonical(dir / "new" / "root"));

    // A directory cannot be created below a file, which surfaces as io_error and not as
    // invalid_root.
    write_file(dir / "file", "");
    EXPECT_EQ(prepare_root(dir / "file" / "sub").error().code(), "io_error");
}

}  // namespace
}  // namespace quorvale::storage
