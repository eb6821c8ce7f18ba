/*
 * Calls the "search" command through the door and parses its JSON answers, over generated
 * recordings that all contain the query word, so the expected total is the number of folders made.
 * One test covers the bounds of the hit limit and a request without a query, the other covers
 * eight searches started together. Each test writes its recordings before the first call.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SearchCommand : public testing::CoreFixture {
protected:
    SearchCommand() { make_core(std::make_shared<testing::HeldJobSpawner>()); }

    // `count` recordings of one project whose transcripts all hold "budget".
    void make_recordings(int count) const {
        for (int i = 0; i < count; ++i) {
            // Each number becomes its own minute, so no two recordings share a folder: 500 gives
            // day 1, hour 8, minute 20, hence "20250101-0820".
            const fs::path folder =
                root() / "Acme" / fmt::format("202501{:02}-{:02}{:02}", 1 + i / 1440, i / 60 % 24, i % 60);
            fs::create_directories(folder);
            testing::write_file(folder / "transcript.md", "# Transcript\n\nThe budget for next year.\n");
        }
    }

    // Declared before the harness, which is built from its door; members are constructed in this
    // order, and the core is made after both.
    AppCommands commands{2};
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(SearchCommand, TheHitLimitIsHeldBetweenOneAndFiveHundred) {
    // One more than the highest limit, so the cap shows in the hits while the total still counts
    // all 501.
    make_recordings(501);
    struct Case {
        std::string limit;  // the request's "limit" member, empty for none
        std::size_t hits;
    };
    const Case cases[] = {{"", 100}, {R"(,"limit":0)", 1}, {R"(,"limit":7)", 7}, {R"(,"limit":1000)", 500}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.limit);
        // The limit is spliced in behind the query, which is why its text brings its own comma.
        auto outcome = harness.call("search", R"({"request":{"query":"budget")" + each.limit + "}}");
        ASSERT_TRUE(outcome.ok) << outcome.text;
        auto results = json::parse(outcome.text);
        EXPECT_EQ(results["hits"].size(), each.hits);
        EXPECT_EQ(results["total"], 501);
        EXPECT_EQ(results["terms"], json({"budget"}));
    }
    EXPECT_TRUE(harness.call("search", R"({"request":{"limit":3}})")
                    .text.starts_with(R"("invalid args `request` for command `search`: )"));
}

TEST_F(SearchCommand, SearchesCalledTogetherEachAnswerAndTheNewestRunsToItsEnd) {
    make_recordings(300);
    std::vector<std::future<testing::DoorOutcome>> started;
    for (int i = 0; i < 8; ++i) {
        started.push_back(harness.start("search", R"({"request":{"query":"budget","limit":500}})"));
    }
    // Whichever counted itself last is never overtaken, so at least one answer covers the whole library.
    std::size_t complete = 0;
    for (auto& each : started) {
        auto outcome = each.get();
        ASSERT_TRUE(outcome.ok) << outcome.text;
        auto results = json::parse(outcome.text);
        // An overtaken search may answer with less than the library, but its total must still
        // agree with its hits; the limit of 500 is above 300 and cuts nothing.
        EXPECT_EQ(results["hits"].size(), results["total"]);
        EXPECT_LE(results["total"], 300);
        complete += results["total"] == 300 ? 1 : 0;
    }
    EXPECT_GE(complete, 1u);
    EXPECT_EQ(
        json::parse(harness.call("search", R"({"request":{"query":"budget","limit":500}})").text)["total"],
        300);
    EXPECT_EQ(harness.repeated_answers(), 0);
}

}  // namespace
}  // namespace quorvale::app
