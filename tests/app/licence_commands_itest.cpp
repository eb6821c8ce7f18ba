// The licence and bill-of-materials commands through the real door, with the desktop launcher over an
// opener script that records what it is handed.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/licence_commands.hpp"
#include "app/window_set.hpp"
#include "base/app_identity.hpp"
#include "fakes/fake_shell.hpp"
#include "ipc/command_runtime.hpp"
#include "platform/linux/desktop_launcher.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Both the name the save dialog suggests and the last part of the online address are compared with
// this one text, so the two have to agree.
const std::string sbom_name = "Quorvale-" + std::string(base::program_version) + "-linux-x64-sbom.spdx.json";

class LicenceCommandsTest : public ::testing::Test {
protected:
    // Prepares the folders and the opener script; the door gets its commands only in install(),
    // since each test picks its own resource folder and download site.
    LicenceCommandsTest() {
        shell->folders.downloads_folder = dir / "Downloads";
        fs::create_directories(dir / "Downloads");
        fs::create_directories(dir / "resources" / "notices");
        // Each argument becomes a line of its own and is appended, so a call with one path adds
        // exactly one newline, which is what opened() counts.
        testing::write_file(dir / "opener",
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir / "opened").string() + "'\n");
        // A freshly written file is not executable, and the launcher has to run this one as a
        // program.
        fs::permissions(dir / "opener", fs::perms::owner_all);
    }
    // A destructor's body runs before the members go, so the shell's states are emptied while
    // harness, door and runtime still exist.
    ~LicenceCommandsTest() override { shell->states().clear(); }

    // A door with the licence commands over the test's resource folder (none: the program cannot tell) and
    // download site (empty: none).
    void install(std::optional<fs::path> resources, std::string download_site = "https://downloads.test") {
        platform::LinuxDesktopLauncher::Options options;
        options.opener = (dir / "opener").string();
        // Nothing creates this socket, so a connection to the bus fails and the launcher has to
        // fall back on the opener.
        options.bus_address = "unix:path=" + (dir / "no-bus").string();  // no file manager answers
        options.call_timeout_ms = 200;
        install_licence_commands(
            door, {std::move(resources), std::make_shared<platform::LinuxDesktopLauncher>(options),
                   std::move(download_site)});
    }

    // What the opener was handed, once it has run.
    std::string opened(std::size_t lines) {
        // The opener runs in a process of its own, so its output is polled for: 200 tries of 25
        // ms, about five seconds at most.
        for (int tries = 0; tries < 200; ++tries) {
            const std::string text = fs::exists(dir / "opened") ? testing::read_file(dir / "opened") : "";
            // Counting line ends instead of looking for any text keeps a half-written line from
            // being returned.
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) {
                return text;
            }
            std::this_thread::sleep_for(25ms);
        }
        // After the last try the text is returned as it stands, so a failed comparison shows what
        // did arrive.
        return fs::exists(dir / "opened") ? testing::read_file(dir / "opened") : "";
    }

    // The order matters: members are destroyed from the bottom up, so the harness goes before the
    // door it refers to, the door before its runtime, and the folder last.
    testing::TempDir dir;
    std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
    ipc::CommandRuntime runtime{2};
    ipc::CommandDoor door{runtime};
    testing::DoorHarness harness{door, shell};
};

TEST_F(LicenceCommandsTest, TheLicenceListIsPassedOnAsTextOrNull) {
    const std::string list = R"([{"name":"zlib","licence":"Zlib – \u00e9"}])";
    testing::write_file(dir / "resources" / "notices" / "licenses.json", list);
    install(dir / "resources");
    EXPECT_EQ(harness.call("licenses").text, json(list).dump());

    // The byte 0xff cannot occur in UTF-8, so this file exists but cannot be passed on as text.
    // That is an error, unlike the missing file below, which answers null.
    testing::write_file(dir / "resources" / "notices" / "licenses.json", "\xff\xfe not text");
    const json refused = json::parse(harness.call("licenses").text);
    EXPECT_EQ(refused["code"], "io_error");

    fs::remove(dir / "resources" / "notices" / "licenses.json");
    EXPECT_EQ(harness.call("licenses").text, "null");
}

TEST_F(LicenceCommandsTest, WithoutAResourceFolderThereAreNoLicencesAndNoSbom) {
    install(std::nullopt);
    EXPECT_EQ(harness.call("licenses").text, "null");
    // A place to save is ready, so the missing file at the end is not merely the result of a
    // cancelled dialog.
    shell->script_dialog({dir / "Downloads" / sbom_name});
    EXPECT_EQ(json::parse(harness.call("save_sbom").text),
              json({{"code", "io_error"}, {"message", "this build has no SBOM"}}));
    EXPECT_FALSE(fs::exists(dir / "Downloads" / sbom_name));
}

TEST_F(LicenceCommandsTest, SaveSbomCopiesToTheChosenPlaceReplacingAFileAndShowsIt) {
    const std::string sbom = R"({"spdxVersion":"SPDX-2.3"})";
    testing::write_file(dir / "resources" / "notices" / "sbom.spdx.json", sbom);
    install(dir / "resources");
    const fs::path chosen = dir / "Downloads" / "mine.json";
    // The old content differs from the SBOM, so reading the SBOM back proves the replacement.
    testing::write_file(chosen, "older");

    shell->script_dialog({chosen});
    EXPECT_EQ(harness.call("save_sbom").text, json(chosen.string()).dump());
    EXPECT_EQ(testing::read_file(chosen), sbom);
    const auto options = shell->last_save_dialog();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->title, "Save SBOM");
    EXPECT_EQ(options->file_name, sbom_name);
    ASSERT_EQ(options->filters.size(), 1U);
    EXPECT_EQ(options->filters[0].name, "SPDX JSON");
    EXPECT_EQ(options->filters[0].extensions, std::vector<std::string>{"json"});
    EXPECT_EQ(options->folder, dir / "Downloads");
    EXPECT_EQ(options->parent_window, std::nullopt);  // no settings window is open
    // Shown in its folder: the opener got the folder, as no file manager answers on this bus.
    EXPECT_EQ(opened(1), (dir / "Downloads").string() + "\n");

    // Over the settings window, a cancel writes nothing and answers null.
    const auto settings =
        std::ranges::find_if(window_set(), [](const auto& entry) { return entry.label == "settings"; });
    // Checked before the iterator is dereferenced below, as the end of the set has no entry to
    // read.
    ASSERT_NE(settings, window_set().end());
    ASSERT_TRUE(shell->create_window(*settings));
    // The first save left its file here; with that gone, a file found afterwards could only come
    // from the cancelled call.
    fs::remove(chosen);
    shell->script_dialog({});
    EXPECT_EQ(harness.call("save_sbom").text, "null");
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_EQ(shell->last_save_dialog()->parent_window, "settings");
}

TEST_F(LicenceCommandsTest, TheOnlineSbomIsThisVersionsOnTheDownloadSite) {
    install(dir / "resources");
    EXPECT_EQ(harness.call("open_sbom_online").text, "null");
    const std::string address = opened(1);
    EXPECT_EQ(address,
              "https://downloads.test/linux/" + std::string(base::program_version) + "/" + sbom_name + "\n");
}

TEST_F(LicenceCommandsTest, ABuildWithoutADownloadSiteSaysItPublishesNoSbom) {
    install(dir / "resources", "");
    EXPECT_EQ(
        harness.call("open_sbom_online").text,
        R"({"code":"io_error","message":"This build publishes no bill of materials online: it was made )"
        R"(without a download site"})");
    // The script creates this file on its first run, so its absence means the opener had not run
    // when the error was answered.
    EXPECT_FALSE(fs::exists(dir / "opened"));
}

}  // namespace
}  // namespace quorvale::app
