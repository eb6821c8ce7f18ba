/*
 * Runs whole imports into a temporary library with real audio files and the real AAC writer. The
 * fixture's import helper builds a request and passes it to import_into_project together with
 * hooks, which seed a new project and note each created project and imported folder. The tests
 * then compare the outcome, those notes and the folders on disk. A new project may be removed
 * again when nothing was imported, but not once it holds anything beyond its unchanged seed.
 */
#include <gtest/gtest.h>

#include "audio/encoder/aac_m4a_writer.hpp"
#include "library/import/project_import.hpp"
#include "support/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::import {
namespace {

namespace fs = std::filesystem;
using base::AppError;

class ProjectImport : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running, so no test needs its own
        // check for the tools.
        if (!testing::AudioFixtures::tools_available()) {
            GTEST_SKIP() << "ffmpeg, sox and espeak-ng are needed (scripts/setup installs them)";
        }
        fs::create_directories(root_);
        // What this hook writes is the seed that a later clean-up may delete; anything added or
        // changed after it has to keep the project alive.
        hooks_.seed_project = [](const fs::path& folder) {
            fs::create_directories(folder / ".templates");
            testing::write_file(folder / ".templates" / "meeting.md", "Summarise the meeting.");
        };
        hooks_.project_created = [this](const std::string& project) { created_.push_back(project); };
        hooks_.imported = [this](const std::string& project, const std::string& folder) {
            imported_.push_back(project + "/" + folder);
        };
    }

    // Every item gets no title and the same recording minute, so two successes in one call compete
    // for the same folder name.
    base::Result<records::ImportOutcome> import(const std::string& project, const std::vector<fs::path>& files) {
        records::ImportRequest request{project, records::RecordingType::meeting, "auto", {}};
        for (const fs::path& file : files) {
            request.items.push_back({file, std::nullopt, "2026-11-15T19:51"});
        }
        return import_into_project(root_, request, records::ImportSource::file, audio::encoder::aac_writer_open,
                                   hooks_);
    }

    // Declared first because root_ and fixtures_ are initialised from it in declaration order; it
    // is also destroyed after them.
    testing::TempDir dir_;
    fs::path root_ = dir_ / "library";
    testing::AudioFixtures fixtures_{dir_.path()};
    ImportHooks hooks_;
    std::vector<std::string> created_;
    std::vector<std::string> imported_;
};

TEST_F(ProjectImport, ImportsEachItemInOrderAndListsTheFailures) {
    auto outcome =
        import("Acme", {fixtures_.mp3_stereo_44k(), fixtures_.text_named_mp3(), fixtures_.flac_96k()});
    ASSERT_TRUE(outcome) << outcome.error().diagnostic();
    EXPECT_EQ(outcome->project, "Acme");
    // The second success gets the suffix -2 because the minute's name is taken. The failed file
    // between them uses up no number and does not stop the import.
    EXPECT_EQ(outcome->folders, (std::vector<std::string>{"20261115-1951", "20261115-1951-2"}));
    EXPECT_EQ(outcome->failed,
              (std::vector<records::ImportFailure>{{"notes.mp3", "Quorvale can't read this file"}}));
    EXPECT_EQ(created_, std::vector<std::string>{"Acme"});
    EXPECT_EQ(imported_, (std::vector<std::string>{"Acme/20261115-1951", "Acme/20261115-1951-2"}));
    EXPECT_TRUE(fs::exists(root_ / "Acme" / ".templates" / "meeting.md"));
}

TEST_F(ProjectImport, ANewProjectWhoseEveryItemFailedIsRemovedAgain) {
    auto outcome = import("Fresh", {fixtures_.text_named_mp3(), fixtures_.wav_without_audio()});
    // The call succeeds even though no item did; failures of single files are reported in the
    // outcome, not as an error.
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->folders.empty());
    EXPECT_EQ(outcome->failed.size(), 2U);
    // The creation hook has already run by the time the folder is removed, so a listener can hear
    // of a project that no longer exists afterwards.
    EXPECT_EQ(created_, std::vector<std::string>{"Fresh"});
    EXPECT_FALSE(fs::exists(root_ / "Fresh"));
    EXPECT_TRUE(fs::exists(root_));
}

TEST_F(ProjectImport, AProjectThatHoldsMoreThanItsSeedOrWasThereBeforeStays) {
    // Something else arrives in the new project while it imports.
    hooks_.project_created = [this](const std::string& project) {
        testing::write_file(root_ / project / "notes.md", "mine");
    };
    ASSERT_TRUE(import("Fresh", {fixtures_.text_named_mp3()}));
    EXPECT_TRUE(fs::exists(root_ / "Fresh" / "notes.md"));
    EXPECT_TRUE(fs::exists(root_ / "Fresh" / ".templates" / "meeting.md"));

    // A seed file changed since seeding counts as the user's.
    hooks_.project_created = [this](const std::string& project) {
        testing::write_file(root_ / project / ".templates" / "meeting.md", "My own instructions, longer.");
    };
    ASSERT_TRUE(import("Other", {fixtures_.text_named_mp3()}));
    EXPECT_TRUE(fs::exists(root_ / "Other" / ".templates" / "meeting.md"));

    // An existing project, found without regard to case, is never removed.
    fs::create_directories(root_ / "Acme");
    auto outcome = import("acme", {fixtures_.text_named_mp3()});
    ASSERT_TRUE(outcome);
    // The outcome carries the spelling of the folder on disk, not the one requested.
    EXPECT_EQ(outcome->project, "Acme");
    EXPECT_TRUE(fs::exists(root_ / "Acme"));
}

TEST_F(ProjectImport, AProjectThatCanBeNeitherFoundNorMadeImportsNothing) {
    EXPECT_EQ(import("bad/name", {fixtures_.mp3_stereo_44k()}).error().kind(),
              AppError::Kind::InvalidProjectName);
    // A plain file of that name blocks the folder, so the import fails as a whole before any hook
    // is told of a project or recording.
    testing::write_file(root_ / "Taken", "a file where the project folder would go");
    EXPECT_FALSE(import("Taken", {fixtures_.mp3_stereo_44k()}));
    EXPECT_TRUE(imported_.empty());
    EXPECT_TRUE(created_.empty());
}

}  // namespace
}  // namespace quorvale::library::import
