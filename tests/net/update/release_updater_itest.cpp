/*
 * Drives the updater end to end: a loopback HTTPS server answers the check and serves the package,
 * the minisign command signs it, and the tests read the results, the stored status and the
 * published events. A test first sets what the server hands out with offer() or
 * offer_with_signature(), then calls check_and_download(), whose check leaves in updates_ the
 * handle that download and install need. Server handlers and offers share the answer and the
 * package under mutex_. InstalledRelease adds a release tree on disk and carries the path on to
 * installing, restarting and cleaning up.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/fake_updater_service.hpp"
#include "net/update/release_updater.hpp"
#include "net/update/updates.hpp"
#include "support/loopback_http_server.hpp"
#include "support/minisign_cli.hpp"
#include "support/run_program.hpp"
#include "support/service_answers.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::net::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using State = records::UpdateState;

// The pattern repeats every 253 bytes, which does not divide the 65,536-byte chunks: the first
// chunk starts with byte 0, the second at position 9 of the pattern with byte 63. Chunks that were
// swapped, repeated or lost would therefore change the content.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(index * 7 % 253);
    }
    return bytes;
}

// A release server on 127.0.0.1 over HTTPS with packages signed by the minisign command, reached through the
// real updater of a program at version 1.0.0.
class ReleaseChannel : public ::testing::Test {
protected:
    void SetUp() override {
        keys_ = testing::make_minisign_keys(dir_ / "keys");
        other_keys_ = testing::make_minisign_keys(dir_ / "other-keys");
        if (!keys_ || !other_keys_) {
            GTEST_SKIP() << "the minisign command is not available";
        }
        // The path carries the platform, the architecture and the running version; with another
        // running_version the request would miss this route.
        server_.routes().Get("/api/update/linux/x86_64/1.0.0",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 const std::lock_guard lock(mutex_);
                                 check_accept_ = request.get_header_value("Accept");
                                 response.status = check_status_;
                                 // A body goes out with status 200 alone, so a 204 stays empty.
                                 if (check_status_ == 200) {
                                     response.set_content(answer_, "application/json");
                                 }
                             });
        server_.routes().Get(
            "/packages/q.tar", [this](const httplib::Request& request, httplib::Response& response) {
                const std::lock_guard lock(mutex_);
                download_accept_ = request.get_header_value("Accept");
                response.status = package_status_;
                if (package_status_ != 200) {
                    return;
                }
                // Copies are taken under the lock because the provider runs after this handler has
                // returned and released it; a later offer cannot change a transfer that is under
                // way.
                const std::string served = served_;
                const auto pause = chunk_pause_;
                response.set_content_provider(
                    served.size(), "application/octet-stream",
                    [served, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        // Each call sends at most 65,536 bytes and the last one takes what is
                        // left. For package_ with its 262,144 bytes that makes four chunks, at
                        // offsets 0, 65,536, 131,072 and 196,608.
                        const std::size_t length = std::min<std::size_t>(65'536, served.size() - offset);
                        if (offset > 0) {
                            std::this_thread::sleep_for(pause);
                        }
                        return sink.write(served.data() + offset, length);
                    });
            });
        ASSERT_TRUE(server_.start());
        settings_.server = server_.url("");
        settings_.public_key = keys_->public_text;
        settings_.running_version = "1.0.0";
        settings_.tls.ca_file = testing::loopback_certificate().cert;
        service_ = make_release_updater(settings_);
        context_ = {service_, testing::direct_proxy_settings(), events_, {}};
    }

    // Offers the package as version 1.1.0 with the signature of `signed_bytes`, signed as the release
    // `comment` names (by default the one offered).
    void offer(const std::string& served, const std::string& signed_bytes,
               const testing::MinisignKeyPair& keys,
               const std::string& comment = "file:q.tar version:1.1.0") {
        // Signs `signed_bytes` but serves `served`; two different texts make a package that its
        // signature does not cover.
        const fs::path file = dir_ / "signed.tar";
        testing::write_file(file, signed_bytes);
        offer_with_signature(served, *testing::minisign_sign(keys, file, false, comment));
    }

    void offer_with_signature(const std::string& served, const std::string& signature) {
        // The address ends in q.tar, and that last part is the file name the signature's trusted
        // comment has to carry, next to version 1.1.0.
        const std::lock_guard lock(mutex_);
        served_ = served;
        nlohmann::json answer = {
            {"version", "1.1.0"}, {"url", server_.url("/packages/q.tar")}, {"signature", signature}};
        answer_ = answer.dump();
    }

    // Goes on to the download only from the available state. An error or up_to_date from the check
    // is returned as it is, so a failed result may come from either step.
    base::Result<records::UpdateStatus> check_and_download() {
        auto checked = run_update_check(updates_, context_);
        if (!checked || checked->state != State::available) {
            return checked;
        }
        return download_update_package(updates_, context_);
    }

    testing::TempDir dir_;
    std::optional<testing::MinisignKeyPair> keys_;
    std::optional<testing::MinisignKeyPair> other_keys_;
    testing::LoopbackHttpServer server_{testing::loopback_certificate()};
    std::mutex mutex_;
    int check_status_ = 200;
    int package_status_ = 200;
    std::string answer_;
    std::string served_;
    std::chrono::milliseconds chunk_pause_{0};
    std::string check_accept_;
    std::string download_accept_;
    UpdaterSettings settings_;
    std::shared_ptr<UpdaterService> service_;
    std::shared_ptr<testing::RecordingUpdateSink> events_ = std::make_shared<testing::RecordingUpdateSink>();
    UpdateContext context_;
    Updates updates_{"1.0.0"};
    const std::string package_ = patterned(4 * 65'536);
};

TEST_F(ReleaseChannel, SignedPackageReachesReadyWithProgressInOrder) {
    offer(package_, package_, *keys_);
    // Every chunk after the first comes at least 250 ms after the one before, so progress events must appear.
    chunk_pause_ = 250ms;
    const auto status = check_and_download();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->state, State::ready);
    EXPECT_EQ(status->version, "1.1.0");
    EXPECT_EQ(status->received, package_.size());
    EXPECT_EQ(status->total, package_.size());

    const std::vector<records::UpdateStatus> events = events_->events();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0].state, State::checking);
    EXPECT_EQ(events[1].state, State::available);
    EXPECT_EQ(events[2].state, State::downloading);
    EXPECT_EQ(events[2].received, 0u);
    std::uint64_t last = 0;
    // Index 3 is the first progress event, and the bound stops before the final ready event.
    // Received counts must rise strictly, so a repeated or reordered event fails.
    for (std::size_t index = 3; index + 1 < events.size(); ++index) {
        EXPECT_EQ(events[index].state, State::downloading);
        EXPECT_GT(events[index].received, last);
        EXPECT_EQ(events[index].total, package_.size());
        last = events[index].received;
    }
    EXPECT_EQ(events.back().state, State::ready);
    EXPECT_EQ(check_accept_, "application/json");
    EXPECT_EQ(download_accept_, "application/octet-stream");

    // The package is kept; this program runs from a build folder, so installing it is refused.
    const base::Status installed = install_downloaded_update(updates_, context_);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().code(), "update_failed");
    EXPECT_EQ(installed.error().message(),
              "Could not update Quorvale: Quorvale runs from a build folder, not from an installed release, "
              "so it cannot install updates");
}

// One way for a download to go wrong. The name selects the branch in arrange() and becomes part of
// the test's name, so it must be unique and free of spaces; the error leaves out the "Could not
// update Quorvale: " prefix that the test adds.
struct BadDownload {
    std::string name;
    std::string error;
};

class ReleaseChannelFailure : public ReleaseChannel, public ::testing::WithParamInterface<BadDownload> {
protected:
    // Each branch spoils one property of the offer. A name without a branch would leave answer_
    // empty, and the check would fail before any download.
    void arrange(const std::string& name) {
        std::string tampered = package_;
        // Flipping one bit of byte 70,000, which lies in the second chunk, keeps the length the
        // same, so only the signature can tell.
        tampered[70'000] = static_cast<char>(tampered[70'000] ^ 0x20);
        if (name == "TamperedByte") {
            offer(tampered, package_, *keys_);
        } else if (name == "WrongKey") {
            offer(package_, package_, *other_keys_);
        } else if (name == "MissingSignature") {
            offer_with_signature(package_, "");
        } else if (name == "Truncated") {
            // The server announces the shorter length of 196,608 bytes, so the transfer itself
            // ends normally and the loss shows in the signature check.
            offer(package_.substr(0, 3 * 65'536), package_, *keys_);
        } else if (name == "NotFound") {
            offer(package_, package_, *keys_);
            package_status_ = 404;
        } else if (name == "ReplayedOlderRelease") {
            // A validly signed older release served again as the newer one.
            offer(package_, package_, *keys_, "timestamp:1700000000\tfile:q.tar\tversion:0.9.0");
        } else if (name == "RenamedRelease") {
            offer(package_, package_, *keys_, "file:Quorvale-0.9.0-linux-x86_64.tar version:1.1.0");
        } else if (name == "UnboundSignature") {
            offer(package_, package_, *keys_, "release");
        } else if (name == "TwoVersions") {
            // One of the two versions matches the offer, yet a repeated field is refused instead
            // of picking either.
            offer(package_, package_, *keys_, "file:q.tar version:1.1.0 version:0.9.0");
        }
    }
};

// The returned error, the stored status and the last event must agree on the failure, and neither
// install call may find a package afterwards.
TEST_P(ReleaseChannelFailure, EndsFailedWithNothingKept) {
    arrange(GetParam().name);
    const auto status = check_and_download();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code(), "update_failed");
    EXPECT_EQ(status.error().message(), "Could not update Quorvale: " + GetParam().error);
    const records::UpdateStatus after = update_status_snapshot(updates_);
    EXPECT_EQ(after.state, State::failed);
    EXPECT_EQ(after.error, status.error().message());
    EXPECT_EQ(events_->states().back(), State::failed);
    EXPECT_EQ(install_update_now(updates_, context_, false).error().message(),
              "Could not update Quorvale: No update has been downloaded");
    EXPECT_EQ(install_downloaded_update(updates_, context_).error().message(),
              "Could not update Quorvale: No update has been downloaded");
}

// TamperedByte and Truncated share a text because the signature covers the content as a whole,
// while WrongKey is told apart by the key id that a minisign signature carries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseChannelFailure,
    ::testing::Values(
        BadDownload{"TamperedByte", "the package signature does not match the package"},
        BadDownload{"WrongKey", "the package was signed with another key"},
        BadDownload{"MissingSignature", "the package has no signature"},
        BadDownload{"Truncated", "the package signature does not match the package"},
        BadDownload{"NotFound", "Download request failed with status: 404 Not Found"},
        BadDownload{"ReplayedOlderRelease",
                    "the package is signed as version 0.9.0, but was offered as version 1.1.0"},
        BadDownload{"RenamedRelease",
                    "the package is signed as Quorvale-0.9.0-linux-x86_64.tar, but was offered as "
                    "q.tar"},
        BadDownload{"UnboundSignature", "the package signature does not name the release's file and version"},
        BadDownload{"TwoVersions", "the package signature does not name the release's file and version"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReleaseChannel, CheckAnswersOtherThanAReleaseAreReported) {
    check_status_ = 204;
    EXPECT_EQ(run_update_check(updates_, context_)->state, State::up_to_date);
    check_status_ = 500;
    const auto failed = run_update_check(updates_, context_);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "Could not update Quorvale: Update check failed with status: 500 Internal Server Error");
}

TEST_F(ReleaseChannel, BuildWithoutServerOrKeySaysUpdatesAreUnavailable) {
    struct Case {
        std::string server;
        std::string key;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", keys_->public_text, "updates are unavailable: this build was made without an update server"},
        {server_.url(""), "",
         "updates are unavailable: this build was made without the key that signs its releases"},
        {"http://127.0.0.1:1", keys_->public_text, "the update server address of this build is not valid"},
        {server_.url(""), "RWQ=", "the update key of this build cannot be read"},
    };
    // Every case gets its own Updates and updater, so no state carries over. Making the updater
    // succeeds even with unusable settings; the error appears at the first check, and the http
    // address is refused by its form, not by a failed connection.
    for (const Case& c : cases) {
        UpdaterSettings settings = settings_;
        settings.server = c.server;
        settings.public_key = c.key;
        Updates updates("1.0.0");
        const UpdateContext context{
            make_release_updater(settings), testing::direct_proxy_settings(), events_, {}};
        const auto checked = run_update_check(updates, context);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message(), "Could not update Quorvale: " + c.error);
    }
}

// A Linux installation of version 1.0.0 in a temporary prefix, updated from a package made with tar.
class InstalledRelease : public ReleaseChannel {
protected:
    // Order matters: the base makes the keys, server and settings that the rest needs, and the
    // updater is made a second time at the end, once the executable is known.
    void SetUp() override {
        ReleaseChannel::SetUp();
        // The base returns normally after a skip or a failed assertion; without this condition the
        // code below would go on to use keys_ that may be empty.
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        if (!testing::program_available("tar")) {
            GTEST_SKIP() << "minisign or tar is not available";
        }
        // Each version has its own folder under releases, and the link named current picks the
        // active one by a relative path. That link is what an install has to switch.
        fs::create_directories(prefix_ / "releases" / "1.0.0" / "bin");
        testing::write_file(old_program(), "#!/bin/sh\nexit 0\n");
        fs::permissions(old_program(), fs::perms::owner_all);
        fs::create_directory_symlink("releases/1.0.0", prefix_ / "current");

        const fs::path tree = dir_ / "new-tree";
        fs::create_directories(tree / "bin");
        fs::create_directories(tree / "share" / "quorvale" / "notices");
        testing::write_file(tree / "bin" / "quorvale",
                            "#!/bin/sh\necho \"started $*\" > \"$QUORVALE_TEST_MARKER\"\n");
        fs::permissions(tree / "bin" / "quorvale", fs::perms::owner_all);
        testing::write_file(tree / "share" / "quorvale" / "notices" / "licenses.json", "[]");
        const fs::path archive = dir_ / "release.tar";
        // With -C and the dot the archive holds ./bin and ./share without a version folder, so the
        // install has to create releases/1.1.0 itself.
        ASSERT_EQ(testing::run_program({"tar", "-cf", archive.string(), "-C", tree.string(), "."}).exit_code,
                  0);
        const std::string bytes = testing::read_file(archive);
        offer(bytes, bytes, *keys_);

        settings_.executable = old_program();
        service_ = make_release_updater(settings_);
        context_.service = service_;
    }

    // Goes through the version folder and not through current, so it still names the old file
    // after an install has switched the link.
    fs::path old_program() const { return prefix_ / "releases" / "1.0.0" / "bin" / "quorvale"; }

    fs::path prefix_ = dir_ / "opt";
};

TEST_F(InstalledRelease, InstallSwitchesTheTreeAndRestartStartsTheNewProgram) {
    ASSERT_EQ(check_and_download()->state, State::ready);
    ASSERT_TRUE(install_downloaded_update(updates_, context_));
    // The switch happens through links: current moves to the new tree and previous keeps the old
    // one, whose program stays untouched.
    EXPECT_EQ(fs::read_symlink(prefix_ / "current"), "releases/1.1.0");
    EXPECT_EQ(fs::read_symlink(prefix_ / "previous"), "releases/1.0.0");
    EXPECT_EQ(testing::read_file(prefix_ / "current" / "share" / "quorvale" / "notices" / "licenses.json"),
              "[]");
    EXPECT_EQ(testing::read_file(old_program()), "#!/bin/sh\nexit 0\n");

    const fs::path marker = dir_ / "started";
    ::setenv("QUORVALE_TEST_MARKER", marker.c_str(), 1);
    // The restart runs in a child so that the test process survives it, and the marker variable is
    // set beforehand so that the child inherits it. Should restart() return, _exit(97) keeps the
    // child from running on into the rest of the test, and 97 fails the check for 0 below.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)service_->restart();
        ::_exit(97);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::unsetenv("QUORVALE_TEST_MARKER");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(testing::read_file(marker).starts_with("started"));

    // The new program has started once: the old tree goes.
    finish_started_update(prefix_ / "current" / "bin" / "quorvale");
    EXPECT_FALSE(fs::exists(prefix_ / "releases" / "1.0.0"));
    // symlink_status looks at the link itself; following it would report a dangling previous link
    // as absent too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix_ / "previous")));
}

TEST_F(InstalledRelease, AnOlderReleaseIsNotInstalledUnderANewerName) {
    ASSERT_EQ(check_and_download()->state, State::ready);
    // The install checks the binding again: a handle that names another release than the signature.
    UpdateHandle replayed = *updates_.handle();
    // Bytes and signature are genuine and only the handle's version is altered, from 1.1.0 to
    // 1.2.0. Calling the service directly passes by the check made during the download.
    replayed.version = "1.2.0";
    const auto installed = service_->install(served_, replayed);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text,
              "the package is signed as version 1.1.0, but was offered as version 1.2.0");
    // A build that runs the signed version already takes it for no update.
    UpdaterSettings same = settings_;
    // Handle and signature agree on 1.1.0 here, so the refusal comes from the comparison with the
    // running version, where equal does not count as newer.
    same.running_version = "1.1.0";
    const auto again = make_release_updater(same)->install(served_, *updates_.handle());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "the signed version 1.1.0 is not newer than the running version");
    EXPECT_EQ(fs::read_symlink(prefix_ / "current"), "releases/1.0.0");
}

TEST_F(InstalledRelease, PackageChangedAfterItsCheckIsNotInstalled) {
    ASSERT_EQ(check_and_download()->state, State::ready);
    // The service checks the bytes again right before it unpacks them.
    const auto installed = service_->install("not the package", *updates_.handle());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, "the package signature does not match the package");
    EXPECT_EQ(fs::read_symlink(prefix_ / "current"), "releases/1.0.0");
}

}  // namespace
}  // namespace quorvale::net::update
