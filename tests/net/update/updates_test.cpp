/*
 * Tests the update state machine: check, download, install now, install at exit, and the automatic
 * and menu tasks built on them. Every operation takes the shared Updates state plus an
 * UpdateContext, whose service, event sink and log are recording fakes. Tests therefore compare
 * three views of one call: the returned status or error, the stored snapshot, and the events sent
 * on the way. Helpers bring the state to available or ready and mark how many events that took, so
 * a test can look at only the later ones. A manual clock decides when progress events are due.
 */
#include "net/update/updates.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_updater_service.hpp"
#include "support/service_answers.hpp"

namespace quorvale::net::update {
namespace {

using namespace std::chrono_literals;
using State = records::UpdateState;
using Kind = base::AppError::Kind;
using States = std::vector<State>;

UpdateHandle handle(std::string version) {
    return {std::move(version), "https://updates.test/package.tar", "signature"};
}

class UpdatesTest : public ::testing::Test {
protected:
    // The log callback writes into log_ through this, so the context must not be used after the
    // fixture is gone.
    UpdatesTest() {
        context_.service = service_;
        context_.proxy = testing::direct_proxy_settings();
        context_.events = events_;
        context_.log = [this](std::string_view line) { log_.emplace_back(line); };
    }

    void find(std::string version) { service_->check_answers.push_back(handle(std::move(version))); }

    // A check that found a version, with its events forgotten.
    void reach_available(std::string version = "1.2.0") {
        find(std::move(version));
        // A failed ASSERT leaves only this helper, not the calling test, which would then go on
        // from the wrong state.
        ASSERT_TRUE(run_update_check(updates_, context_));
        events_before_ = events_->events().size();
    }

    // Goes through a real check and download instead of setting the state, so the service already
    // counts one of each when the test body starts.
    void reach_ready() {
        reach_available();
        ASSERT_EQ(download_update_package(updates_, context_)->state, State::ready);
        events_before_ = events_->events().size();
    }

    // Needs events_before_ to be no larger than the number of events, which holds because the sink
    // is only added to. Without a helper call the mark is 0 and every state is returned.
    States new_states() const {
        const States all = events_->states();
        return States(all.begin() + static_cast<std::ptrdiff_t>(events_before_), all.end());
    }

    // Declared before updates_, which takes its time function from it: members are built in this
    // order and destroyed in reverse, so the clock outlives its user.
    testing::ManualClock clock_;
    std::shared_ptr<testing::FakeUpdaterService> service_ = std::make_shared<testing::FakeUpdaterService>();
    std::shared_ptr<testing::RecordingUpdateSink> events_ = std::make_shared<testing::RecordingUpdateSink>();
    std::vector<std::string> log_;
    UpdateContext context_;
    Updates updates_{"1.1.0", clock_.function()};
    // Index of the first event after the set-up. After reach_available it is 2, for checking and
    // available.
    std::size_t events_before_ = 0;
};

TEST_F(UpdatesTest, StartsIdleWithNothingFound) {
    const records::UpdateStatus status = update_status_snapshot(updates_);
    EXPECT_EQ(status.current, "1.1.0");
    EXPECT_EQ(status.state, State::idle);
    EXPECT_FALSE(status.version);
    EXPECT_EQ(status.received, 0u);
    EXPECT_FALSE(status.total);
    EXPECT_FALSE(status.error);
}

TEST_F(UpdatesTest, CheckThatFindsAVersionReportsCheckingThenAvailable) {
    find("1.2.0");
    const auto status = run_update_check(updates_, context_);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, State::available);
    EXPECT_EQ(status->version, "1.2.0");
    EXPECT_EQ(events_->states(), (States{State::checking, State::available}));
}

// A failure says nothing about whether the known version still exists, so it stays in the status;
// only a check that succeeds and finds nothing removes it.
TEST_F(UpdatesTest, CheckThatFindsNothingClearsTheVersionAndAFailedOneKeepsIt) {
    reach_available("1.2.0");
    service_->check_answers.push_back(service_error("server down"));
    const auto failed = run_update_check(updates_, context_);
    ASSERT_FALSE(failed);
    // The service's own text follows a fixed prefix, and the returned error and the stored one
    // carry the same message.
    EXPECT_EQ(failed.error().message(), "Could not update Quorvale: server down");
    const records::UpdateStatus after_failure = update_status_snapshot(updates_);
    EXPECT_EQ(after_failure.state, State::failed);
    EXPECT_EQ(after_failure.version, "1.2.0");
    EXPECT_EQ(after_failure.error, "Could not update Quorvale: server down");

    // A check after a failure runs, and clears the error as it starts.
    const auto newest = run_update_check(updates_, context_);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->state, State::up_to_date);
    EXPECT_FALSE(newest->version);
    EXPECT_EQ(new_states(), (States{State::checking, State::failed, State::checking, State::up_to_date}));
    // Offset 2 is the second checking event: offsets 0 and 1 belong to the failed check.
    EXPECT_FALSE(events_->events()[events_before_ + 2].error);
}

TEST_F(UpdatesTest, ClientThatCannotBeMadeFailsTheCheck) {
    service_->client_error = "updates are unavailable: this build was made without an update server";
    const auto status = run_update_check(updates_, context_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind(), Kind::Update);
    EXPECT_EQ(update_status_snapshot(updates_).error,
              "Could not update Quorvale: updates are unavailable: this build was made without an update "
              "server");
    // The checking state is announced before the client is made, so even this early failure sends
    // a pair of events, though the service is never asked for a version.
    EXPECT_EQ(events_->states(), (States{State::checking, State::failed}));
    EXPECT_EQ(service_->checks(), 0);
}

// With no version known the call is an error and the state stays idle. This differs from a
// download after a failed one, which returns the failed status as a normal answer.
TEST_F(UpdatesTest, DownloadBeforeAnyCheckFailsWithoutAnEvent) {
    const auto status = download_update_package(updates_, context_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code(), "update_failed");
    EXPECT_EQ(status.error().message(),
              "Could not update Quorvale: No update to download; check for updates first");
    EXPECT_EQ(update_status_snapshot(updates_).state, State::idle);
    EXPECT_TRUE(events_->events().empty());
}

TEST_F(UpdatesTest, QuickDownloadSendsOnlyDownloadingAndReady) {
    reach_available();
    service_->download_script.chunks = {100, 100, 100};
    service_->download_script.content_length = 300;
    // Three chunks at 50 ms each end at 150 ms, below the 200 ms needed for a progress event. The
    // full count of 300 therefore first appears in the ready event.
    service_->download_script.before_chunk = [this](std::size_t) { clock_.advance(50ms); };
    const auto status = download_update_package(updates_, context_);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, State::ready);
    EXPECT_EQ(status->received, 300u);
    EXPECT_EQ(status->total, 300u);
    EXPECT_EQ(new_states(), (States{State::downloading, State::ready}));
    const records::UpdateStatus started = events_->events()[events_before_];
    EXPECT_EQ(started.received, 0u);
    // The length is known only once the server answers, after the downloading event has gone out.
    EXPECT_FALSE(started.total);
}

TEST_F(UpdatesTest, ProgressEventsComeAtMostOncePer200Milliseconds) {
    reach_available();
    // Chunks arrive at 150, 300, 450, 600 and 750 ms after the downloading event.
    service_->download_script.chunks = {10, 10, 10, 10, 10};
    service_->download_script.before_chunk = [this](std::size_t) { clock_.advance(150ms); };
    ASSERT_TRUE(download_update_package(updates_, context_));
    const std::vector<records::UpdateStatus> events = events_->events();
    std::vector<std::uint64_t> progress;
    // Skips the downloading event at the start and the ready event at the end, leaving only
    // progress. Writing index + 1 on the left avoids subtracting from an unsigned size.
    for (std::size_t index = events_before_ + 1; index + 1 < events.size(); ++index) {
        EXPECT_EQ(events[index].state, State::downloading);
        progress.push_back(events[index].received);
    }
    // 300 ms (first at least 200 ms after the start), then 600 ms.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{20, 40}));
    EXPECT_EQ(events.back().state, State::ready);
}

TEST_F(UpdatesTest, ServerWithoutLengthLeavesTheTotalAbsent) {
    reach_available();
    service_->download_script.chunks = {7, 9};
    // Each chunk comes 250 ms after the last, so the first one is already due for a progress
    // event, with 7 bytes received.
    service_->download_script.before_chunk = [this](std::size_t) { clock_.advance(250ms); };
    const auto status = download_update_package(updates_, context_);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->received, 16u);
    EXPECT_FALSE(status->total);
    const auto events = events_->events();
    EXPECT_EQ(events[events_before_ + 1].received, 7u);
    EXPECT_FALSE(events[events_before_ + 1].total);
}

TEST_F(UpdatesTest, FailedDownloadKeepsNothingAndIsNotRetriedWithoutACheck) {
    reach_available();
    service_->download_script.chunks = {5};
    service_->download_script.content_length = 10;
    // The failure comes after 5 of 10 bytes. The status keeps both numbers and the version, but no
    // package is left to install.
    service_->download_script.result = service_error("the package signature does not match the package");
    const auto failed = download_update_package(updates_, context_);
    ASSERT_FALSE(failed);
    const records::UpdateStatus status = update_status_snapshot(updates_);
    EXPECT_EQ(status.state, State::failed);
    EXPECT_EQ(status.received, 5u);
    EXPECT_EQ(status.total, 10u);
    EXPECT_EQ(status.version, "1.2.0");

    const std::size_t before = events_->events().size();
    const auto again = download_update_package(updates_, context_);
    // The second call succeeds as a call and hands back the failed status unchanged, with no event
    // and no new request to the service.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state, State::failed);
    EXPECT_EQ(events_->events().size(), before);
    EXPECT_EQ(service_->downloads(), 1);
    EXPECT_EQ(install_downloaded_update(updates_, context_).error().message(),
              "Could not update Quorvale: No update has been downloaded");
}

TEST_F(UpdatesTest, WhileADownloadRunsAnotherDownloadAndACheckGetTheDownloadingStatus) {
    reach_available();
    service_->hold_downloads();
    std::thread first([&] { EXPECT_EQ(download_update_package(updates_, context_)->state, State::ready); });
    // Returns once the first download is inside the service, so the calls below are sure to meet
    // the downloading state.
    service_->wait_for_held_download();
    const std::size_t before = events_->events().size();

    const auto second = download_update_package(updates_, context_);
    const auto check = run_update_check(updates_, context_);
    ASSERT_TRUE(second);
    ASSERT_TRUE(check);
    EXPECT_EQ(second->state, State::downloading);
    EXPECT_EQ(check->state, State::downloading);
    EXPECT_EQ(events_->events().size(), before);
    // The install waits for the ready state, which only the running download reaches.
    EXPECT_EQ(install_update_now(updates_, context_, false).error().message(),
              "Could not update Quorvale: No update has been downloaded");

    // Must precede the join, as the first thread cannot finish while downloads are held.
    service_->release_downloads();
    first.join();
    EXPECT_EQ(service_->downloads(), 1);
    EXPECT_EQ(service_->checks(), 1);
}

TEST_F(UpdatesTest, ConcurrentDownloadsRunExactlyOnce) {
    reach_available();
    constexpr int callers = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    // The index is captured by value because the loop goes on changing it.
    std::vector<State> answers(callers);
    for (int index = 0; index < callers; ++index) {
        threads.emplace_back(
            [&, index] { answers[index] = download_update_package(updates_, context_)->state; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(service_->downloads(), 1);
    // A caller that comes during the download gets downloading and one that comes after it gets
    // ready; which of the two depends on scheduling, so only the sum is fixed.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), State::ready) +
                  std::count(answers.begin(), answers.end(), State::downloading),
              callers);
    EXPECT_EQ(new_states(), (States{State::downloading, State::ready}));
}

// Both calls answer with the ready status instead of an error. A new check here would otherwise
// replace the state of a package that is waiting to be installed.
TEST_F(UpdatesTest, ReadyTurnsAwayChecksAndDownloads) {
    reach_ready();
    EXPECT_EQ(run_update_check(updates_, context_)->state, State::ready);
    EXPECT_EQ(download_update_package(updates_, context_)->state, State::ready);
    EXPECT_TRUE(new_states().empty());
    EXPECT_EQ(service_->checks(), 1);
}

TEST_F(UpdatesTest, InstallNowIsRefusedWhileBusyOrBeforeReady) {
    // Here the caller is busy and nothing is downloaded either; the answer is update_busy, so the
    // busy flag is tested before the state.
    EXPECT_EQ(install_update_now(updates_, context_, true).error().code(), "update_busy");
    EXPECT_EQ(install_update_now(updates_, context_, false).error().message(),
              "Could not update Quorvale: No update has been downloaded");
    reach_ready();
    EXPECT_EQ(install_update_now(updates_, context_, true).error().kind(), Kind::UpdateBusy);
    EXPECT_TRUE(service_->installed().empty());
}

TEST_F(UpdatesTest, InstallNowInstallsThenRestarts) {
    reach_ready();
    const base::Status installed = install_update_now(updates_, context_, false);
    // The fake's restart returns, as a failed exec would.
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "Could not update Quorvale: restart refused by the fake");
    EXPECT_EQ(service_->installed(), std::vector<std::string>{"package"});
    EXPECT_EQ(service_->restarts(), 1);
    // A restart that fails after the install does not move the state away from ready.
    EXPECT_EQ(update_status_snapshot(updates_).state, State::ready);
}

TEST_F(UpdatesTest, FailedInstallLeavesTheStateReadyAndDoesNotRestart) {
    reach_ready();
    service_->install_result = service_error("disk full");
    // The install error is returned as it is and ends the call, so the running program is not
    // restarted without the new package in place.
    EXPECT_EQ(install_update_now(updates_, context_, false).error().message(),
              "Could not update Quorvale: disk full");
    EXPECT_EQ(service_->restarts(), 0);
    EXPECT_EQ(update_status_snapshot(updates_).state, State::ready);
}

// The three calls cover not ready, ready but busy, and ready and free. The first two are ordinary
// cases and write no log line; the third installs but leaves out the restart, since the program is
// quitting.
TEST_F(UpdatesTest, InstallAtExitOnlyWhenReadyAndNotBusy) {
    install_update_on_exit(updates_, context_, false);
    reach_ready();
    install_update_on_exit(updates_, context_, true);
    EXPECT_TRUE(service_->installed().empty());
    EXPECT_TRUE(log_.empty());

    install_update_on_exit(updates_, context_, false);
    EXPECT_EQ(service_->installed().size(), 1u);
    EXPECT_EQ(service_->restarts(), 0);
    EXPECT_TRUE(log_.empty());
}

TEST_F(UpdatesTest, FailedInstallAtExitWritesOneLine) {
    reach_ready();
    service_->install_result = service_error("disk full");
    install_update_on_exit(updates_, context_, false);
    // The exit install hands no error back to its caller, so the log line is where a failure
    // shows. It holds the error code first, then the message.
    EXPECT_EQ(log_,
              std::vector<std::string>{
                  "update install on exit failed: update_failed: Could not update Quorvale: disk full"});
}

TEST_F(UpdatesTest, AutoTaskDownloadsOnlyWhatTheCheckFound) {
    // No answer is queued, so the check ends up to date and the task stops before any download.
    // That state does not block the next run, which finds 1.3.0 and carries it through to ready.
    auto nothing = auto_update_task(updates_, context_);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->downloaded);
    EXPECT_EQ(nothing->status.state, State::up_to_date);

    find("1.3.0");
    auto found = auto_update_task(updates_, context_);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->downloaded);
    EXPECT_EQ(found->status.state, State::ready);
    EXPECT_EQ(found->status.version, "1.3.0");
}

TEST_F(UpdatesTest, MenuCheckWithoutRegisteredStateDoesNothing) {
    // A null state is accepted and ends the task before the service is reached.
    menu_update_check_task(nullptr, context_);
    EXPECT_EQ(service_->checks(), 0);
    auto shared = std::make_shared<Updates>("1.1.0");
    menu_update_check_task(shared, context_);
    EXPECT_EQ(shared->snapshot().state, State::up_to_date);
}

// Fills only the https entry of the system proxy. The endpoint is captured by value because the
// callback lives on in the settings after this function returns.
std::shared_ptr<ProxySettings> system_proxy_settings(ProxyEndpoint endpoint) {
    auto settings = std::make_shared<ProxySettings>([endpoint] {
        SystemProxy proxy;
        proxy.config.https = endpoint;
        return proxy;
    });
    return settings;
}

TEST_F(UpdatesTest, ClientGetsTheProxyChosenForTheServer) {
    const ProxyEndpoint proxy{"proxy.test", "ann", "secret", 3128, ProxyScheme::http};
    context_.proxy = system_proxy_settings(proxy);
    ASSERT_TRUE(run_update_check(updates_, context_));
    // One check makes one client, and the client gets the endpoint whole, user name and password
    // included.
    EXPECT_EQ(service_->client_proxies(), std::vector<std::optional<ProxyEndpoint>>{proxy});
}

TEST_F(UpdatesTest, ProxyThatDoesNotParseFailsTheCheckWithoutItsCredentials) {
    // Port 0 is what makes this endpoint invalid. The message names host and port only, and the
    // check fails before a client is made, so it does not fall back to a direct connection.
    context_.proxy = system_proxy_settings({"proxy.test", "ann", "secret", 0, ProxyScheme::http});
    const auto status = run_update_check(updates_, context_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "Could not update Quorvale: the proxy proxy.test:0 is not valid");
    EXPECT_EQ(update_status_snapshot(updates_).state, State::failed);
    EXPECT_TRUE(service_->client_proxies().empty());
}

}  // namespace
}  // namespace quorvale::net::update
