/*
 * Drives update_check_thread through a fixed number of passes and checks when it waits, when it
 * asks the updater service, and when it notifies. The fixture builds UpdateThreadLinks around
 * fakes, and the scripted sleeper ends the loop, so the thread function runs to its end inside the
 * test's own thread and no real time passes. Results are read afterwards from what the service,
 * the sleeper, the event sink and the notifier recorded. The last test swaps in the real
 * StoppableSleeper on a second thread.
 */
#include "net/update/update_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes/fake_updater_service.hpp"
#include "support/service_answers.hpp"

namespace quorvale::net::update {
namespace {

using namespace std::chrono_literals;
using State = records::UpdateState;

// Lets a fixed number of waits pass, then stops the thread; records each wait and what had run before it.
class ScriptedSleeper final : public Sleeper {
public:
    ScriptedSleeper(int waits, const testing::FakeUpdaterService& service)
        : left_(waits), service_(service) {}

    // The hook runs after the wait is recorded, so its wait number starts at 1. With waits = 3 the
    // calls return true, true, true, false: N allowed waits give N passes and N + 1 recorded
    // waits.
    bool sleep_for(std::chrono::seconds duration) override {
        waits.push_back(duration);
        checks_before_wait.push_back(service_.checks());
        if (before_wait) {
            before_wait(static_cast<int>(waits.size()));
        }
        return left_-- > 0;
    }

    std::vector<std::chrono::seconds> waits;
    std::vector<int> checks_before_wait;
    std::function<void(int wait)> before_wait;

private:
    int left_;
    const testing::FakeUpdaterService& service_;
};

class RecordingNotifier final : public platform::Notifier {
public:
    // Fails on every call, so a test that expects a notification also shows that a failed one does
    // not stop the later passes.
    base::Status show(const std::string& title, const std::string& body) override {
        shown.push_back({title, body});
        return base::fail(base::io_error("no notification service"));  // ignored by the thread
    }
    std::vector<Notification> shown;
};

class UpdateThread : public ::testing::Test {
protected:
    // Must run before a test touches sleeper_, which is null until here. The callbacks capture the
    // fixture, so a thread using these links has to end before the test does.
    UpdateThreadLinks links(int waits) {
        sleeper_ = std::make_shared<ScriptedSleeper>(waits, *service_);
        UpdateThreadLinks links;
        links.auto_update_on = [this] {
            ++settings_reads_;
            return auto_update_.load();
        };
        links.updates = [this] { return updates_; };
        links.context = {service_, testing::direct_proxy_settings(), events_, {}};
        links.notifier = notifier_;
        links.sleeper = sleeper_;
        return links;
    }

    // Queues one answer for the next check. A check with no queued answer finds no newer version.
    void find(std::string version) {
        service_->check_answers.push_back(UpdateHandle{std::move(version), "https://updates.test/p", "s"});
    }

    std::shared_ptr<testing::FakeUpdaterService> service_ = std::make_shared<testing::FakeUpdaterService>();
    std::shared_ptr<testing::RecordingUpdateSink> events_ = std::make_shared<testing::RecordingUpdateSink>();
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
    std::shared_ptr<Updates> updates_ = std::make_shared<Updates>("1.0.0");
    std::shared_ptr<ScriptedSleeper> sleeper_;
    std::atomic<bool> auto_update_{true};
    std::atomic<int> settings_reads_{0};
};

TEST_F(UpdateThread, WaitsAMinuteFirstThenADayAfterEachPass) {
    update_check_thread(links(3));
    EXPECT_EQ(sleeper_->waits, (std::vector<std::chrono::seconds>{60s, 86'400s, 86'400s, 86'400s}));
    // Nothing happens before the first wait ends; then one check per pass.
    EXPECT_EQ(sleeper_->checks_before_wait, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(UpdateThread, WithAutoUpdateOffOnlyReadsTheSetting) {
    auto_update_ = false;
    update_check_thread(links(2));
    // The setting is read once per pass, which makes this count the number of passes; the third
    // wait ends the loop before another read.
    EXPECT_EQ(settings_reads_, 2);
    EXPECT_EQ(service_->checks(), 0);
    EXPECT_TRUE(events_->events().empty());
    EXPECT_EQ(sleeper_->waits.size(), 3u);
}

TEST_F(UpdateThread, TheSettingCountsAtTheStartOfEachPass) {
    auto thread_links = links(2);
    // Wait 1 leaves the setting on for pass one, wait 2 turns it off for pass two, and wait 3
    // turns it on again but ends the thread.
    sleeper_->before_wait = [this](int wait) { auto_update_ = wait != 2; };
    update_check_thread(thread_links);
    // Pass one runs, pass two finds the setting off.
    EXPECT_EQ(service_->checks(), 1);
}

TEST_F(UpdateThread, NoNewerVersionEndsUpToDateWithoutANotification) {
    update_check_thread(links(1));
    EXPECT_EQ(updates_->snapshot().state, State::up_to_date);
    EXPECT_TRUE(notifier_->shown.empty());
}

TEST_F(UpdateThread, ADownloadThatReachesReadyIsAnnouncedOnce) {
    find("1.4.0");
    update_check_thread(links(2));
    ASSERT_EQ(notifier_->shown.size(), 1u);
    EXPECT_EQ(notifier_->shown[0].title, "Quorvale 1.4.0 is ready");
    EXPECT_EQ(notifier_->shown[0].body,
              "It installs when you quit Quorvale, or now from Settings \u203a About.");
    // The second pass found "ready" and did nothing.
    EXPECT_EQ(service_->checks(), 1);
    EXPECT_EQ(service_->downloads(), 1);
}

TEST_F(UpdateThread, AnUpdateDownloadedByTheUserIsNotAnnounced) {
    const UpdateContext context{service_, testing::direct_proxy_settings(), events_, {}};
    find("1.4.0");
    ASSERT_TRUE(run_update_check(*updates_, context));
    ASSERT_EQ(download_update_package(*updates_, context)->state, State::ready);
    update_check_thread(links(1));
    EXPECT_TRUE(notifier_->shown.empty());
    // The one check is the user's own; the pass found the state ready and did not ask again.
    EXPECT_EQ(service_->checks(), 1);
}

TEST_F(UpdateThread, APassDuringTheUsersDownloadDoesNothing) {
    const UpdateContext context{service_, testing::direct_proxy_settings(), events_, {}};
    find("1.4.0");
    ASSERT_TRUE(run_update_check(*updates_, context));
    service_->hold_downloads();
    std::thread user([&] { (void)download_update_package(*updates_, context); });
    // Without this the pass could start before the user's download does, and would then find a
    // version still waiting to be downloaded.
    service_->wait_for_held_download();
    update_check_thread(links(1));
    // The release has to come before the join, since the user's thread stays blocked in the held
    // download until then.
    service_->release_downloads();
    user.join();
    EXPECT_TRUE(notifier_->shown.empty());
    EXPECT_EQ(service_->downloads(), 1);
    EXPECT_EQ(service_->checks(), 1);
}

TEST_F(UpdateThread, ErrorsAreDroppedAndTheNextPassRuns) {
    // Only the first check has an answer queued, so pass two runs a normal check from the failed
    // state.
    service_->check_answers.push_back(service_error("server down"));
    update_check_thread(links(2));
    EXPECT_EQ(service_->checks(), 2);
    EXPECT_TRUE(notifier_->shown.empty());
}

TEST(StoppableSleeper, StoppingDuringTheFirstWaitEndsTheThreadAtOnce) {
    auto sleeper = std::make_shared<StoppableSleeper>();
    auto service = std::make_shared<testing::FakeUpdaterService>();
    UpdateThreadLinks links;
    links.auto_update_on = [] { return true; };
    links.updates = [] { return std::make_shared<Updates>("1.0.0"); };
    links.context = {
        service, testing::direct_proxy_settings(), std::make_shared<testing::RecordingUpdateSink>(), {}};
    links.notifier = std::make_shared<RecordingNotifier>();
    links.sleeper = sleeper;
    std::thread thread([&] { update_check_thread(links); });
    // The stop may land before or during the first wait. Both orders pass because the sleeper
    // remembers it; otherwise the join would last the full minute and one check would run.
    sleeper->stop();
    thread.join();
    EXPECT_EQ(service->checks(), 0);
    // A stopped sleeper stays stopped.
    EXPECT_FALSE(sleeper->sleep_for(86'400s));
}

}  // namespace
}  // namespace quorvale::net::update
