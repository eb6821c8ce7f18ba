#include "storage/settings_save.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "storage/settings_load.hpp"
#include "storage/settings_shared.hpp"
#include "storage/settings_update.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class SaveSettings : public ::testing::Test {
protected:
    fs::path settings_path() const { return temp_ / "config" / "settings.json"; }
    Settings defaults() const { return default_settings(temp_ / "Documents"); }
    StoredSettings stored() const { return StoredSettings{defaults(), settings_path()}; }

    std::string file_form(const Settings& settings) const { return encode_settings_file(settings).value(); }

    TempDir temp_;
};

TEST_F(SaveSettings, WritesTheFileFormCreatingTheFolderAndLeavingNoTemporaryFile) {
    Settings settings = defaults();
    settings.language = "de";
    ASSERT_TRUE(save_settings(settings_path(), settings).has_value());
    EXPECT_EQ(testing::read_file(settings_path()), file_form(settings));
    EXPECT_FALSE(fs::exists(settings_temp_path(settings_path())));
    EXPECT_EQ(load_settings(settings_path(), defaults()).settings, settings);
}

TEST_F(SaveSettings, ALeftoverTemporaryFileIsReplaced) {
    fs::create_directories(settings_path().parent_path());
    testing::write_file(settings_temp_path(settings_path()), "half a save from before a crash");
    ASSERT_TRUE(save_settings(settings_path(), defaults()).has_value());
    EXPECT_EQ(testing::read_file(settings_path()), file_form(defaults()));
    EXPECT_FALSE(fs::exists(settings_temp_path(settings_path())));
}

TEST_F(SaveSettings, ATemporaryNameThatCannotBeClearedFailsAndKeepsTheOldFile) {
    fs::create_directories(settings_temp_path(settings_path()) / "in-the-way");
    testing::write_file(settings_path(), "old");
    auto saved = save_settings(settings_path(), defaults());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), "settings_error");
    EXPECT_EQ(saved.error().message(), "Could not save settings (AlreadyExists)");
    EXPECT_EQ(testing::read_file(settings_path()), "old");
}

TEST_F(SaveSettings, RenameOverAFolderFailsAndRemovesTheTemporaryFile) {
    fs::create_directories(settings_path() / "in-the-way");
    auto saved = save_settings(settings_path(), defaults());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message(), "Could not save settings (IsADirectory)");
    EXPECT_FALSE(fs::exists(settings_temp_path(settings_path())));
}

TEST_F(SaveSettings, AFolderThatCannotBeCreatedIsAnIoError) {
    testing::write_file(temp_ / "config", "a file where the folder should be");
    auto saved = save_settings(settings_path(), defaults());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), "io_error");
}

TEST_F(SaveSettings, APathThatIsNotTextIsNotEncoded) {
    Settings settings = defaults();
    settings.exportDir = temp_ / "\xfe\xff";
    auto saved = save_settings(settings_path(), settings);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), "settings_error");
    EXPECT_EQ(saved.error().message(), "Could not encode settings");
    EXPECT_FALSE(fs::exists(settings_path().parent_path()));
}

// Root is not stopped by permission bits, so the save runs in a child that has given up root; an ordinary
// user runs it as is.
TEST_F(SaveSettings, AReadOnlyFolderFailsWithPermissionDeniedAndChangesNothing) {
    const fs::path folder = settings_path().parent_path();
    fs::create_directories(folder);
    StoredSettings held = stored();
    fs::create_directories(held.settings.root);
    ASSERT_TRUE(save_settings(settings_path(), held.settings).has_value());
    const std::string old_file = testing::read_file(settings_path());
    fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::close(report[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        const Settings before = held.settings;
        auto updated = update_settings_language(held, "fr");
        std::string answer = updated ? std::string("saved") : updated.error().message();
        answer += held.settings == before ? "|unchanged" : "|changed";
        const bool written = ::write(report[1], answer.data(), answer.size()) == ssize_t(answer.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(report[1]);
    std::string answer;
    std::array<char, 256> buffer{};
    for (ssize_t got; (got = ::read(report[0], buffer.data(), buffer.size())) > 0;) {
        answer.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    EXPECT_EQ(answer, "Could not save settings (PermissionDenied)|unchanged");
    EXPECT_EQ(testing::read_file(settings_path()), old_file);
    EXPECT_FALSE(fs::exists(settings_temp_path(settings_path())));
}

struct UpdateCase {
    const char* name;
    std::function<base::Status(StoredSettings&)> update;
    std::function<void(Settings&)> expect;
};

TEST_F(SaveSettings, EachUpdateChangesItsFieldsInMemoryAndOnDisk) {
    using namespace records;
    const UpdateCase cases[] = {
        {"auto update", [](auto& s) { return update_settings_auto_update(s, false); },
         [](Settings& s) { s.autoUpdate = false; }},
        {"last project", [](auto& s) { return update_settings_last_project(s, "Work"); },
         [](Settings& s) { s.lastProject = "Work"; }},
        {"last project inbox",
         [](auto& s) {
             s.settings.lastProject = "Work";
             return update_settings_last_project_inbox(s);
         },
         [](Settings&) {}},
        {"pipeline",
         [](auto& s) {
             return update_settings_pipeline(s, TranscriptionEngine::whisper, TransformProvider::ollama,
                                             "http://gpu:11434", "qwen3");
         },
         [](Settings& s) {
             s.transcription = TranscriptionEngine::whisper;
             s.transformProvider = TransformProvider::ollama;
             s.ollamaBaseUrl = "http://gpu:11434";
             s.ollamaModel = "qwen3";
         }},
        {"shortcut", [](auto& s) { return update_settings_shortcut(s, "Alt+Q"); },
         [](Settings& s) { s.shortcut = "Alt+Q"; }},
        {"hot corner",
         [](auto& s) { return update_settings_hot_corner(s, true, Corner::bottom_left, Modifier::cmd); },
         [](Settings& s) {
             s.hotCorner = {true, Corner::bottom_left, Modifier::cmd};
         }},
        {"screenshot shortcut", [](auto& s) { return update_settings_screenshot_shortcut(s, "Alt+S"); },
         [](Settings& s) { s.screenshotShortcut = "Alt+S"; }},
        {"last used",
         [](auto& s) { return update_settings_last_used(s, "Ideas", RecordingType::brainstorm); },
         [](Settings& s) {
             s.lastProject = "Ideas";
             s.lastType = RecordingType::brainstorm;
         }},
        {"language", [](auto& s) { return update_settings_language(s, "yue"); },
         [](Settings& s) { s.language = "yue"; }},
        {"export folder", [](auto& s) { return update_settings_export_dir(s, "/srv/out"); },
         [](Settings& s) { s.exportDir = "/srv/out"; }},
        {"share", [](auto& s) { return update_settings_share_defaults(s, ShareFormat::html); },
         [](Settings& s) { s.share.format = ShareFormat::html; }},
        {"offer downloads", [](auto& s) { return update_settings_offer_downloads(s, true); },
         [](Settings& s) { s.offerDownloads = true; }},
        {"screenshot prefs",
         [](auto& s) {
             return update_settings_screenshot_prefs(s, ScreenshotPlacement::end, ScreenshotLinks::path);
         },
         [](Settings& s) {
             s.screenshotPlacement = ScreenshotPlacement::end;
             s.screenshotLinks = ScreenshotLinks::path;
         }},
        {"proxy",
         [](auto& s) {
             return update_settings_proxy(s, ProxyMode::manual, "http://proxy:3128", "me", "a.lan, b.lan");
         },
         [](Settings& s) {
             s.proxyMode = ProxyMode::manual;
             s.proxyUrl = "http://proxy:3128";
             s.proxyUsername = "me";
             s.proxyBypass = "a.lan, b.lan";
         }},
        {"watch", [](auto& s) { return update_settings_watch(s, "/srv/inbox", RecordingType::prompt, true); },
         [](Settings& s) {
             s.watchDir = "/srv/inbox";
             s.watchKind = RecordingType::prompt;
             s.watchOn = true;
         }},
        {"watch on without a folder",
         [](auto& s) { return update_settings_watch(s, std::nullopt, RecordingType::meeting, true); },
         [](Settings& s) { s.watchOn = false; }},
        {"onboarded", [](auto& s) { return update_settings_onboarded(s); },
         [](Settings& s) { s.onboarded = true; }},
    };
    for (const UpdateCase& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir temp;
        StoredSettings held{default_settings(temp / "Documents"), temp / "settings.json"};
        Settings expected = held.settings;
        expected.root = fs::canonical(temp.path()) / "Documents" / "Quorvale";
        each.expect(expected);

        ASSERT_TRUE(each.update(held).has_value());
        EXPECT_EQ(held.settings, expected);
        EXPECT_EQ(testing::read_file(temp / "settings.json"), encode_settings_file(expected).value());
        EXPECT_TRUE(fs::is_directory(expected.root));
    }
}

TEST_F(SaveSettings, UpdateRootStoresTheCanonicalFormAndRecreatesADeletedRoot) {
    StoredSettings held = stored();
    const fs::path spelled = temp_ / "Lib" / ".." / "Lib" / "Notes";
    ASSERT_TRUE(update_settings_root(held, spelled).has_value());
    EXPECT_EQ(held.settings.root, fs::canonical(temp_ / "Lib" / "Notes"));

    fs::remove_all(temp_ / "Lib");
    ASSERT_TRUE(update_settings_auto_update(held, false).has_value());
    EXPECT_TRUE(fs::is_directory(temp_ / "Lib" / "Notes"));
}

TEST_F(SaveSettings, AFailedCheckWritesNothingAndChangesNothing) {
    testing::write_file(temp_ / "a-file", "");
    struct Case {
        const char* name;
        std::function<base::Status(StoredSettings&)> update;
        const char* code;
    };
    const Case cases[] = {
        {"root under a file", [&](auto& s) { return update_settings_root(s, temp_ / "a-file" / "Lib"); },
         "io_error"},
        {"relative root", [](auto& s) { return update_settings_root(s, "Lib"); }, "invalid_root"},
        {"empty project", [](auto& s) { return update_settings_last_project(s, ""); },
         "invalid_project_name"},
        {"project with a slash",
         [](auto& s) { return update_settings_last_used(s, "a/b", records::RecordingType::prompt); },
         "invalid_project_name"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        StoredSettings held = stored();
        auto updated = each.update(held);
        ASSERT_FALSE(updated.has_value());
        EXPECT_EQ(updated.error().code(), each.code);
        EXPECT_EQ(held.settings, defaults());
        EXPECT_FALSE(fs::exists(settings_path()));
    }
}

TEST_F(SaveSettings, AFailedSaveKeepsTheHeldSettings) {
    fs::create_directories(settings_path() / "in-the-way");
    StoredSettings held = stored();
    auto updated = update_settings_language(held, "de");
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error().message(), "Could not save settings (IsADirectory)");
    EXPECT_EQ(held.settings.language, "auto");
}

TEST_F(SaveSettings, MemoryOnlySettingsChangeForThisRunButAnswerThatTheyWereNotSaved) {
    StoredSettings held{defaults(), std::nullopt, "IsADirectory"};
    auto updated = update_settings_language(held, "de");
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error().code(), "settings_error");
    EXPECT_EQ(updated.error().message(), "Could not save settings (IsADirectory)");
    EXPECT_EQ(held.settings.language, "de");
    EXPECT_FALSE(fs::exists(settings_path().parent_path()));
    // A change that its own checks refuse still changes nothing.
    held.settings.lastProject = "a/b";
    auto refused = update_settings_language(held, "fr");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), "invalid_project_name");
    EXPECT_EQ(held.settings.language, "de");
}

TEST_F(SaveSettings, ConcurrentUpdatesAllLand) {
    SharedSettings shared(stored());
    constexpr int rounds = 20;
    std::jthread languages([&] {
        for (int i = 0; i < rounds; ++i) {
            auto result = shared.update(
                [&](StoredSettings& s) { return update_settings_language(s, i % 2 ? "de" : "fr"); });
            EXPECT_TRUE(result.has_value());
        }
    });
    std::jthread projects([&] {
        for (int i = 0; i < rounds; ++i) {
            auto result = shared.update([&](StoredSettings& s) {
                return update_settings_last_project(s, "Project " + std::to_string(i));
            });
            EXPECT_TRUE(result.has_value());
        }
    });
    languages.join();
    projects.join();

    const Settings held = shared.copy();
    EXPECT_EQ(held.language, "de");
    EXPECT_EQ(held.lastProject, "Project 19");
    EXPECT_EQ(load_settings(settings_path(), defaults()).settings, held);
    EXPECT_FALSE(fs::exists(settings_temp_path(settings_path())));
}

}  // namespace
}  // namespace quorvale::storage
