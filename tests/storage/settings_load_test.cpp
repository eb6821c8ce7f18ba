#include "storage/settings_load.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using records::ProxyMode;
using testing::TempDir;

class LoadSettings : public ::testing::Test {
protected:
    fs::path settings_path() const { return temp_ / "config" / "settings.json"; }
    Settings defaults() const { return default_settings(temp_ / "Documents"); }

    void put(std::string_view text) {
        fs::create_directories(settings_path().parent_path());
        testing::write_file(settings_path(), text);
    }

    // Loads `text` as the settings file and expects it accepted.
    Settings accepted(std::string_view text) {
        put(text);
        StoredSettings stored = load_settings(settings_path(), defaults());
        EXPECT_EQ(stored.path, settings_path());
        EXPECT_FALSE(fs::exists(corrupt_settings_path(settings_path()))) << text;
        EXPECT_TRUE(fs::exists(settings_path()));
        return stored.settings;
    }

    TempDir temp_;
};

struct FixtureCase {
    const char* name;
    // The fixture's file name under tests/fixtures/settings; none for no file at all.
    const char* fixture;
    bool set_aside;
    // What differs from the defaults after loading.
    std::function<void(Settings&)> expect;
};

void no_change(Settings&) {}
void onboarded(Settings& s) {
    s.onboarded = true;
}

TEST_F(LoadSettings, FixtureTable) {
    const FixtureCase cases[] = {
        {"missing file", nullptr, false, no_change},
        {"empty file", "empty.json", true, no_change},
        {"only white space", "whitespace_only.json", true, no_change},
        {"byte-order mark", "byte_order_mark.json", true, no_change},
        {"not UTF-8", "invalid_utf8.json", true, no_change},
        {"unknown lastType refuses the whole file", "unknown_last_type.json", true, no_change},
        {"bad transcription keeps only that default", "bad_transcription.json", false,
         [](Settings& s) {
             s.lastProject = "Work";
             s.transformProvider = records::TransformProvider::ollama;
             s.onboarded = true;
         }},
        {"onboarded missing reads as true", "onboarded_missing.json", false,
         [](Settings& s) {
             s.lastProject = "Work";
             s.onboarded = true;
         }},
        {"onboarded false stays false", "onboarded_false.json", false,
         [](Settings& s) { s.autoUpdate = false; }},
        {"array of 26 nulls", "array_of_nulls.json", false, onboarded},
        {"array of 25 values", "array_of_25.json", true, no_change},
        {"repeated key", "repeated_key.json", true, no_change},
        {"language yue", "language_yue.json", false,
         [](Settings& s) {
             s.language = "yue";
             s.onboarded = true;
         }},
        {"language EN", "language_upper_case.json", false,
         [](Settings& s) {
             s.lastProject = "Work";
             s.onboarded = true;
         }},
        {"version 7 kept", "version_7.json", false,
         [](Settings& s) {
             s.version = 7;
             s.onboarded = true;
         }},
        {"version -1", "version_negative.json", true, no_change},
        {"version 1.5", "version_fraction.json", true, no_change},
        {"root as a number", "root_number.json", true, no_change},
        {"a second value after the first", "trailing_value.json", true, no_change},
        {"unknown members skipped", "unknown_members.json", false,
         [](Settings& s) {
             s.language = "fr";
             s.onboarded = true;
         }},
        {"unknown member that is not JSON", "unknown_member_malformed.json", true, no_change},
    };
    for (const FixtureCase& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir temp;
        const fs::path path = temp / "settings.json";
        const fs::path corrupt = corrupt_settings_path(path);
        std::string original;
        if (each.fixture != nullptr) {
            original = testing::read_file(testing::fixture_path(std::string("settings/") + each.fixture));
            testing::write_file(path, original);
        }
        Settings expected = default_settings(temp / "Documents");
        each.expect(expected);

        StoredSettings stored = load_settings(path, default_settings(temp / "Documents"));

        EXPECT_EQ(stored.settings, expected);
        EXPECT_EQ(stored.path, path);
        EXPECT_EQ(fs::exists(corrupt), each.set_aside);
        if (each.set_aside) {
            EXPECT_FALSE(fs::exists(path));
            EXPECT_EQ(testing::read_file(corrupt), original);
        } else if (each.fixture != nullptr) {
            EXPECT_EQ(testing::read_file(path), original) << "loading never rewrites the file";
        }
        EXPECT_FALSE(fs::exists(temp / "Documents")) << "the default root is not created by loading";
    }
}

TEST_F(LoadSettings, EveryDamagedFileIsKeptUnderANameOfItsOwn) {
    for (const char* damaged : {"first", "second", "third"}) {
        put(damaged);
        EXPECT_EQ(load_settings(settings_path(), defaults()).settings, defaults());
    }
    EXPECT_EQ(testing::read_file(corrupt_settings_path(settings_path())), "first");
    EXPECT_EQ(testing::read_file(temp_ / "config" / "settings.json.corrupt-2"), "second");
    EXPECT_EQ(testing::read_file(temp_ / "config" / "settings.json.corrupt-3"), "third");
    EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(LoadSettings, AFileTooLargeToBeSettingsIsSetAside) {
    put(std::string(settings_file_cap + 1, ' '));
    StoredSettings stored = load_settings(settings_path(), defaults());
    EXPECT_EQ(stored.settings, defaults());
    EXPECT_EQ(stored.path, settings_path());
    EXPECT_TRUE(fs::exists(corrupt_settings_path(settings_path())));
}

TEST_F(LoadSettings, AFileThatCannotBeReadKeepsTheSettingsInMemoryOnly) {
    // A folder by the file's name: there is something there, but it was never read, so nothing may
    // replace it later.
    fs::create_directories(settings_path() / "inside");
    StoredSettings in_folder = load_settings(settings_path(), defaults());
    EXPECT_EQ(in_folder.settings, defaults());
    EXPECT_EQ(in_folder.path, std::nullopt);
    EXPECT_EQ(in_folder.memory_only_reason, "not_regular");
    EXPECT_TRUE(fs::is_directory(settings_path() / "inside"));
    EXPECT_FALSE(fs::exists(corrupt_settings_path(settings_path())));

    // A link is not followed.
    fs::remove_all(settings_path());
    testing::write_file(temp_ / "elsewhere.json", R"({"language": "de"})");
    fs::create_symlink(temp_ / "elsewhere.json", settings_path());
    StoredSettings through_link = load_settings(settings_path(), defaults());
    EXPECT_EQ(through_link.settings, defaults());
    EXPECT_EQ(through_link.path, std::nullopt);
    EXPECT_TRUE(fs::is_symlink(settings_path()));
}

TEST_F(LoadSettings, AnAcceptedRootIsCreatedAndStoredAsSpelled) {
    const fs::path spelled = temp_ / "Library" / ".." / "Library" / "Notes";
    Settings settings = accepted(R"({"root": ")" + spelled.string() + R"(", "language": "de"})");
    EXPECT_EQ(settings.root, spelled);
    EXPECT_TRUE(fs::is_directory(temp_ / "Library" / "Notes"));
    EXPECT_EQ(settings.language, "de");
}

TEST_F(LoadSettings, ARootThatIsRelativeOrCannotBeCreatedKeepsTheDefault) {
    testing::write_file(temp_ / "a-file", "");
    for (const std::string& root :
         std::vector<std::string>{"Library/Notes", "", (temp_ / "a-file" / "Notes").string()}) {
        SCOPED_TRACE(root);
        Settings settings = accepted(R"({"root": ")" + root + R"(", "language": "de"})");
        EXPECT_EQ(settings.root, defaults().root);
        EXPECT_EQ(settings.language, "de");
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "Library" / "Notes"));
}

TEST_F(LoadSettings, LenientKeysFallBackOneByOne) {
    struct Case {
        const char* name;
        std::string file;
        std::function<void(Settings&)> expect;
    };
    const Case cases[] = {
        {"shortcut trimmed", R"({"shortcut": "  ctrl + alt + r  "})",
         [](Settings& s) { s.shortcut = "ctrl + alt + r"; }},
        {"shortcut as a number", R"({"shortcut": 5})", no_change},
        {"shortcut without a primary modifier", R"({"screenshotShortcut": "Shift+A"})", no_change},
        {"hot corner as an array", R"({"hotCorner": [true, "bottom-right", {"ctrl": null}]})",
         [](Settings& s) {
             s.hotCorner = {true, records::Corner::bottom_right, records::Modifier::ctrl};
         }},
        {"hot corner object with an extra member", R"({"hotCorner": {"enabled": true, "corner": "top-right",
           "modifier": "shift", "size": 3}})",
         [](Settings& s) {
             s.hotCorner = {true, records::Corner::top_right, records::Modifier::shift};
         }},
        {"hot corner lacking modifier", R"({"hotCorner": {"enabled": true, "corner": "top-right"}})",
         no_change},
        {"hot corner array of four", R"({"hotCorner": [true, "top-right", "alt", 1]})", no_change},
        {"hot corner with a bad corner", R"({"hotCorner": [true, "middle", "alt"]})", no_change},
        {"ollama address normalised", R"({"ollamaBaseUrl": " http://gpu-box:11434/// "})",
         [](Settings& s) { s.ollamaBaseUrl = "http://gpu-box:11434"; }},
        {"ollama address with a query", R"({"ollamaBaseUrl": "http://gpu-box:11434/?x=1"})", no_change},
        {"ollama model trimmed", R"({"ollamaModel": " qwen2.5:7b "})",
         [](Settings& s) { s.ollamaModel = "qwen2.5:7b"; }},
        {"ollama model with a space", R"({"ollamaModel": "qwen 2"})", no_change},
        {"language with a space", R"({"language": " de"})", no_change},
        {"share as an array", R"({"share": ["html"]})",
         [](Settings& s) { s.share.format = records::ShareFormat::html; }},
        {"share as an object", R"({"share": {"format": "html"}})",
         [](Settings& s) { s.share.format = records::ShareFormat::html; }},
        {"share without format", R"({"share": {}})", no_change},
        {"proxy mode object form", R"({"proxyMode": {"none": null}})",
         [](Settings& s) { s.proxyMode = ProxyMode::none; }},
        {"proxy mode in the wrong case", R"({"proxyMode": "None"})", no_change},
        {"proxy mode object with two members", R"({"proxyMode": {"none": null, "system": null}})", no_change},
        {"proxy mode object whose member is not null", R"({"proxyMode": {"none": 1}})", no_change},
        {"screenshot preferences", R"({"screenshotPlacement": "end", "screenshotLinks": {"path": null}})",
         [](Settings& s) {
             s.screenshotPlacement = records::ScreenshotPlacement::end;
             s.screenshotLinks = records::ScreenshotLinks::path;
         }},
        {"project name that breaks the rules", R"({"lastProject": "a/b"})", no_change},
        {"export folder absolute", R"({"exportDir": "/srv/exports"})",
         [](Settings& s) { s.exportDir = "/srv/exports"; }},
        {"export folder relative", R"({"exportDir": "exports"})", no_change},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Settings expected = defaults();
        expected.onboarded = true;
        each.expect(expected);
        std::string file = each.file;
        file.insert(1, R"("onboarded": true, )");
        EXPECT_EQ(accepted(file), expected);
    }
}

TEST_F(LoadSettings, WatchingNeedsAnAcceptedFolder) {
    Settings on = accepted(R"({"watchDir": "/srv/inbox"})");
    EXPECT_EQ(on.watchDir, fs::path("/srv/inbox"));
    EXPECT_TRUE(on.watchOn);

    Settings off = accepted(R"({"watchDir": "/srv/inbox", "watchOn": false, "watchKind": {"prompt": null}})");
    EXPECT_EQ(off.watchDir, fs::path("/srv/inbox"));
    EXPECT_FALSE(off.watchOn);
    EXPECT_EQ(off.watchKind, records::RecordingType::prompt);

    Settings relative = accepted(R"({"watchDir": "inbox", "watchOn": true})");
    EXPECT_EQ(relative.watchDir, std::nullopt);
    EXPECT_FALSE(relative.watchOn);

    Settings none = accepted(R"({"watchOn": true})");
    EXPECT_FALSE(none.watchOn);
}

TEST_F(LoadSettings, ManualProxyWithoutAnAcceptedAddressFallsBackToSystem) {
    for (const std::string url :
         {R"()", R"(, "proxyUrl": "")", R"(, "proxyUrl": "http://me:pw@proxy:8080")"}) {
        SCOPED_TRACE(url);
        Settings settings = accepted(R"({"proxyMode": "manual")" + url + "}");
        EXPECT_EQ(settings.proxyMode, ProxyMode::system);
        EXPECT_EQ(settings.proxyUrl, "");
    }
    Settings manual = accepted(
        R"({"proxyMode": "manual", "proxyUrl": " http://proxy.lan:3128 ", "proxyUsername": " me ",
            "proxyBypass": "a.lan;b.lan  c.lan"})");
    EXPECT_EQ(manual.proxyMode, ProxyMode::manual);
    EXPECT_EQ(manual.proxyUrl, "http://proxy.lan:3128");
    EXPECT_EQ(manual.proxyUsername, "me");
    EXPECT_EQ(manual.proxyBypass, "a.lan, b.lan, c.lan");
}

TEST(DeserializeRawSettings, StrictKeysRefuseTheWrongType) {
    for (const char* text : {
             R"({"lastProject": 1})",
             R"({"autoUpdate": "yes"})",
             R"({"exportDir": false})",
             R"({"watchKind": "Meeting"})",
             R"({"lastType": {"meeting": null, "prompt": null}})",
             R"({"lastType": {}})",
             R"({"version": 4294967296})",
             R"({"proxyUrl": ["http://proxy:1"]})",
             R"("settings")",
         }) {
        EXPECT_FALSE(deserialize_raw_settings(text).has_value()) << text;
    }
    auto object_form =
        deserialize_raw_settings(R"( {"lastType": {"brainstorm": null}, "version": 4294967295} )");
    ASSERT_TRUE(object_form.has_value());
    EXPECT_EQ(object_form->lastType, records::RecordingType::brainstorm);
    EXPECT_EQ(object_form->version, 4294967295u);
}

}  // namespace
}  // namespace quorvale::storage
