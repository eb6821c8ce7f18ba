// The update commands through the real door, over the updater state with a scripted updater service.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "app/update_setup.hpp"
#include "base/app_identity.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "fakes/fake_updater_service.hpp"
#include "support/door_harness.hpp"
#include "support/service_answers.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;
using net::update::UpdateHandle;
using nlohmann::json;

const UpdateHandle newer{"0.12.0", "https://updates.test/quorvale-0.12.0.tar", "untrusted comment: s"};

// The tests call commands by name through the harness. The commands find their state in the
// shell's registry, so the fixture puts two things there: the updater state, and the context with
// the service, the proxy settings and the event sink. Clearing the registry is how a test gets a
// fresh state or an updater that is not running.
class UpdateCommandsTest : public testing::CoreFixture {
protected:
    UpdateCommandsTest() {
        shell->states().manage(updates);
        shell->states().manage(std::make_shared<net::update::UpdateContext>(net::update::UpdateContext{
            service, testing::direct_proxy_settings(), std::make_shared<ShellUpdateSink>(shell), {}}));
    }

    // Returns all "update-status" events so far, not only the new ones; a test that cares about
    // one step notes the size first and compares from there.
    std::vector<json> status_events() const {
        std::vector<json> payloads;
        for (const auto& sent : shell->events_named("update-status")) {
            payloads.push_back(json::parse(sent.payload));
        }
        return payloads;
    }

    // Uses EXPECT because gtest's fatal assertions need a function returning void. Parsing throws
    // if the answer is not JSON.
    json call_ok(std::string_view name) {
        auto outcome = harness.call(name);
        EXPECT_TRUE(outcome.ok) << name << ": " << outcome.text;
        return json::parse(outcome.text);
    }

    json call_error(std::string_view name) {
        auto outcome = harness.call(name);
        EXPECT_FALSE(outcome.ok) << name << ": " << outcome.text;
        return json::parse(outcome.text);
    }

    // A check needs a queued answer to find something; without one it ends in "upToDate". A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    void find_update() {
        service->check_answers.push_back(newer);
        ASSERT_EQ(call_ok("check_for_update")["state"], "available");
    }

    // The order of these members matters: updates is built from the clock, and harness from the
    // door of commands, so the sources must be declared first.
    testing::ManualClock clock;
    std::shared_ptr<net::update::Updates> updates =
        std::make_shared<net::update::Updates>(std::string(base::program_version), clock.function());
    std::shared_ptr<testing::FakeUpdaterService> service = std::make_shared<testing::FakeUpdaterService>();
    AppCommands commands{2};
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(UpdateCommandsTest, AFreshProgramIsIdleAndHasNothingToDownload) {
    // Compared as text, so the order of the keys and the explicit nulls are checked too.
    EXPECT_EQ(harness.call("update_status").text,
              R"({"current":")" + std::string(base::program_version) +
                  R"(","state":"idle","version":null,"received":0,"total":null,"error":null})");
    const json nothing = {
        {"code", "update_failed"},
        {"message", "Could not update Quorvale: No update to download; check for updates first"}};
    EXPECT_EQ(call_error("download_update"), nothing);
    EXPECT_TRUE(status_events().empty());

    // A check that finds nothing leaves nothing to download either.
    EXPECT_EQ(call_ok("check_for_update")["state"], "upToDate");
    EXPECT_EQ(call_error("download_update"), nothing);
    const auto sent = status_events();
    // Only the check sent events; neither refused download added one or reached the service.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0]["state"], "checking");
    EXPECT_EQ(sent[1]["state"], "upToDate");
    EXPECT_EQ(service->downloads(), 0);
}

TEST_F(UpdateCommandsTest, ProgressEventsComeAtMostOncePer200Milliseconds) {
    struct Case {
        const char* name;
        std::chrono::milliseconds between_chunks;
        std::optional<std::uint64_t> content_length;
        // The received counts of the events after "downloading", the last one being "ready".
        std::vector<std::uint64_t> received;
    };
    // Six chunks of 100 arrive, the clock moving before each. At 150 ms apart they come at 150,
    // 300, 450, 600, 750 and 900 ms: 300 is the first at least 200 ms after the start, with 200
    // bytes received, then 600 with 400 and 900 with 600. The final 600 is the "ready" event, sent
    // whatever the interval, as in the first case, where only 60 ms pass in all.
    const Case cases[] = {
        {"all within 200 ms", 10ms, 600, {600}},
        {"every 150 ms", 150ms, 600, {200, 400, 600, 600}},
        {"every 250 ms, no length", 250ms, std::nullopt, {100, 200, 300, 400, 500, 600, 600}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case needs an idle updater: with a package already ready, download_update would
        // just answer the status. Clearing drops the context as well, so both are registered
        // again.
        shell->states().clear();
        updates =
            std::make_shared<net::update::Updates>(std::string(base::program_version), clock.function());
        UpdateCommandsTest::shell->states().manage(updates);
        shell->states().manage(std::make_shared<net::update::UpdateContext>(net::update::UpdateContext{
            service, testing::direct_proxy_settings(), std::make_shared<ShellUpdateSink>(shell), {}}));
        find_update();
        // Taken after the check, so that its own events do not shift the indexes below.
        const std::size_t before = status_events().size();
        service->download_script.chunks = {100, 100, 100, 100, 100, 100};
        service->download_script.content_length = each.content_length;
        service->download_script.before_chunk = [&](std::size_t) { clock.advance(each.between_chunks); };

        const json ready = call_ok("download_update");
        EXPECT_EQ(ready["state"], "ready");
        EXPECT_EQ(ready["received"], 600);
        EXPECT_EQ(ready["total"], each.content_length ? json(*each.content_length) : json(nullptr));
        const auto all = status_events();
        const std::vector<json> sent(all.begin() + static_cast<long>(before), all.end());
        // One more than the list, for the "downloading" event that opens the sequence. The check
        // is fatal because the loop below indexes into sent.
        ASSERT_EQ(sent.size(), each.received.size() + 1);
        EXPECT_EQ(sent.front()["state"], "downloading");
        EXPECT_EQ(sent.front()["received"], 0);
        EXPECT_EQ(sent.front()["total"], nullptr);
        for (std::size_t index = 0; index < each.received.size(); ++index) {
            EXPECT_EQ(sent[index + 1]["received"], each.received[index]) << index;
        }
        EXPECT_EQ(sent.back(), ready);
        // A second call finds the package ready and changes nothing.
        EXPECT_EQ(call_ok("download_update"), ready);
        EXPECT_EQ(status_events().size(), all.size());
    }
}

TEST_F(UpdateCommandsTest, AFailedDownloadKeepsItsCountsAndAnswersTheServicesText) {
    find_update();
    // 40 + 60 = 100 bytes of the announced 500 arrive before the failure, and both counts stay in
    // the failed status.
    service->download_script.chunks = {40, 60};
    service->download_script.content_length = 500;
    service->download_script.result =
        net::update::service_error("Download request failed with status: 404 Not Found");
    const std::string message =
        "Could not update Quorvale: Download request failed with status: 404 Not Found";
    EXPECT_EQ(call_error("download_update"), json({{"code", "update_failed"}, {"message", message}}));
    const json failed = call_ok("update_status");
    EXPECT_EQ(failed["state"], "failed");
    EXPECT_EQ(failed["error"], message);
    EXPECT_EQ(failed["received"], 100);
    EXPECT_EQ(failed["total"], 500);
    EXPECT_EQ(status_events().back(), failed);
    // After a failure a download only answers the status; a new check must find the update again.
    EXPECT_EQ(call_ok("download_update"), failed);
    EXPECT_EQ(service->downloads(), 1);
}

TEST_F(UpdateCommandsTest, ACheckDuringADownloadAnswersTheStatusAndSendsNothing) {
    find_update();
    service->hold_downloads();
    auto downloading = harness.start("download_update");
    // Waits until the download is really in progress; otherwise the check could run first and
    // reach the service.
    service->wait_for_held_download();
    const std::size_t before = status_events().size();
    const json during = call_ok("check_for_update");
    EXPECT_EQ(during["state"], "downloading");
    EXPECT_EQ(call_ok("download_update")["state"], "downloading");
    EXPECT_EQ(status_events().size(), before);
    service->release_downloads();
    ASSERT_EQ(downloading.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(downloading.get().ok);
    EXPECT_EQ(service->checks(), 1);
    EXPECT_EQ(service->downloads(), 1);
}

TEST_F(UpdateCommandsTest, InstallRefusesWhileBusyOrWithoutAPackage) {
    auto jobs = std::make_shared<testing::HeldJobSpawner>();
    auto core = make_core(jobs);
    const std::string none = "Could not update Quorvale: No update has been downloaded";
    EXPECT_EQ(call_error("install_update"), json({{"code", "update_failed"}, {"message", none}}));
    find_update();
    // An update found but not yet downloaded is refused with the same text as none at all.
    EXPECT_EQ(call_error("install_update"), json({{"code", "update_failed"}, {"message", none}}));
    ASSERT_TRUE(call_ok("download_update")["state"] == "ready");

    // The queued pipeline keeps the program busy until release_queued() names the same folder; a
    // ready package alone is not enough to install.
    ASSERT_TRUE(core->queue_pipeline(recording("Inbox", "2026-12-16 09-00 Standup"), false));
    EXPECT_EQ(
        call_error("install_update"),
        json({{"code", "update_busy"},
              {"message",
               "Finish or stop the recording and wait until it is processed, then restart to update"}}));
    EXPECT_TRUE(service->installed().empty());

    core->release_queued(root() / "Inbox" / "2026-12-16 09-00 Standup");
    {
        // A recording start that has begun and not yet recorded counts as busy too.
        const auto starting = core->try_claim_start();
        // The claim lasts as long as this variable. The closing brace gives it back, which the
        // last install needs to get past the busy check.
        ASSERT_TRUE(starting);
        EXPECT_EQ(call_error("install_update")["code"], "update_busy");
    }
    EXPECT_TRUE(service->installed().empty());
    const std::size_t before = status_events().size();
    // The fake's restart fails, so the command answers where a real one would have restarted the program.
    EXPECT_EQ(call_error("install_update"),
              json({{"code", "update_failed"},
                    {"message", "Could not update Quorvale: restart refused by the fake"}}));
    // The package was installed once before the restart was tried. The failed restart leaves the
    // state at "ready" and sends no event.
    EXPECT_EQ(service->installed(), std::vector<std::string>{"package"});
    EXPECT_EQ(service->restarts(), 1);
    EXPECT_EQ(call_ok("update_status")["state"], "ready");
    EXPECT_EQ(status_events().size(), before);
}

TEST_F(UpdateCommandsTest, WithoutTheUpdaterRunningTheCommandsSaySo) {
    shell->states().clear();
    // Only the updater state goes back, without the context. update_status needs nothing more;
    // download_update notices the lack before it looks for an update, since its answer differs
    // from "No update to download".
    shell->states().manage(updates);
    const json refused = {{"code", "update_failed"},
                          {"message", "Could not update Quorvale: the updater is not running"}};
    for (const char* command : {"check_for_update", "download_update"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(call_error(command), refused);
    }
    EXPECT_EQ(call_ok("update_status")["state"], "idle");
    EXPECT_EQ(service->checks(), 0);
}

}  // namespace
}  // namespace quorvale::app
