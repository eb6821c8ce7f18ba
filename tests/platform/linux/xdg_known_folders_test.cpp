/*
 * Checks how folders are resolved from an XdgEnvironment value that the tests fill themselves.
 * user_dir_entry reads one named folder out of the text of a user-dirs.dirs file. XdgKnownFolders
 * looks for that file in the config folder and otherwise falls back to usual names below home.
 * What cannot be resolved comes back as nullopt, not as a relative or partial path.
 */
#include "platform/linux/xdg_known_folders.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserDirEntry, ReadsTheEntryOfThatName) {
    const fs::path home = "/home/ana";
    struct Case {
        std::string text;
        std::optional<fs::path> expected;
    };
    // $HOME counts only as a whole part of the path: $HOMEWORK/docs gives nothing, not
    // /home/anaWORK/docs. Of two entries with the same name the last one wins, as with two
    // assignments in a shell. An entry without both quotes or with a relative path is dropped.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home / "Dokumente"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"$HOME/My Docs\"\n",
         home / "My Docs"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", fs::path("/srv/docs")},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\\\"b\"\n", home / "a\"b"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Second\"\n", home / "Second"},
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/docs\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", std::nullopt},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/commented\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(user_dir_entry(each.text, "XDG_DOCUMENTS_DIR", home), each.expected) << each.text;
    }
}

TEST(XdgKnownFolders, ConfigHomeAndDocumentsFollowTheEnvironment) {
    testing::TempDir temp;
    // The test creates only the config folder. Home stays a mere name, so the answers do not
    // depend on its existence.
    const fs::path home = temp / "home";
    const fs::path config = temp / "config";
    fs::create_directories(config);

    XdgKnownFolders defaults(XdgEnvironment{home, std::nullopt});
    EXPECT_EQ(defaults.roaming_app_data(), home / ".config");
    EXPECT_EQ(defaults.documents(), home / "Documents");
    EXPECT_EQ(application_data_folder(defaults, "app.quorvale.desktop"),
              home / ".config" / "app.quorvale.desktop");

    // The config folder has no user-dirs.dirs yet, so documents and downloads still come from the
    // names below home.
    XdgKnownFolders set(XdgEnvironment{home, config});
    EXPECT_EQ(set.roaming_app_data(), config);
    EXPECT_EQ(set.documents(), home / "Documents");
    EXPECT_EQ(set.downloads(), home / "Downloads");
    EXPECT_EQ(set.profile(), home);
    testing::write_file(config / "user-dirs.dirs",
                        "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\nXDG_DOWNLOAD_DIR=\"/data/Eingang\"\n");
    // The same object answered home / "Documents" before the file was written, so the file has to
    // be looked up on each call and not once at construction.
    EXPECT_EQ(set.documents(), home / "Papiere");
    EXPECT_EQ(set.downloads(), fs::path("/data/Eingang"));

    // A relative config folder counts as unset, as the XDG rules ask, and the default below home
    // applies.
    XdgKnownFolders relative_config(XdgEnvironment{home, fs::path("relative")});
    EXPECT_EQ(relative_config.roaming_app_data(), home / ".config");
}

TEST(XdgKnownFolders, NoHomeResolvesNothingButAnAbsoluteConfigHome) {
    XdgKnownFolders none(XdgEnvironment{std::nullopt, std::nullopt});
    EXPECT_EQ(none.documents(), std::nullopt);
    EXPECT_EQ(none.downloads(), std::nullopt);
    EXPECT_EQ(none.profile(), std::nullopt);
    EXPECT_EQ(none.roaming_app_data(), std::nullopt);
    // The missing folder is passed on; joining the name to an empty path would give a relative
    // folder.
    EXPECT_EQ(application_data_folder(none, "app.quorvale.desktop"), std::nullopt);

    // An absolute config folder needs no home, but the default for documents does.
    XdgKnownFolders config_only(XdgEnvironment{std::nullopt, fs::path("/etc/cfg")});
    EXPECT_EQ(config_only.roaming_app_data(), fs::path("/etc/cfg"));
    EXPECT_EQ(config_only.documents(), std::nullopt);
}

TEST(XdgKnownFolders, LocalDataAndRuntimeFolders) {
    XdgEnvironment environment{fs::path("/home/ana"), std::nullopt};
    EXPECT_EQ(XdgKnownFolders(environment).local_app_data(), fs::path("/home/ana/.local/share"));
    // Unlike the data folder, the runtime folder has no fallback below home.
    EXPECT_EQ(XdgKnownFolders(environment).runtime(), std::nullopt);

    environment.data_home = fs::path("/data");
    environment.runtime_dir = fs::path("/run/user/1000");
    EXPECT_EQ(XdgKnownFolders(environment).local_app_data(), fs::path("/data"));
    EXPECT_EQ(XdgKnownFolders(environment).runtime(), fs::path("/run/user/1000"));

    // Relative values count as unset: data goes back to its default, and runtime, which has none,
    // to nothing.
    environment.data_home = fs::path("relative");
    environment.runtime_dir = fs::path("relative");
    EXPECT_EQ(XdgKnownFolders(environment).local_app_data(), fs::path("/home/ana/.local/share"));
    EXPECT_EQ(XdgKnownFolders(environment).runtime(), std::nullopt);
    EXPECT_EQ(XdgKnownFolders(XdgEnvironment{}).local_app_data(), std::nullopt);
}

}  // namespace
}  // namespace quorvale::platform
