/*
 * Checks how the wait for a page's answer decides when to show the window and when to end. A
 * scripted inbox replaces both the channel and the clock, so waits of up to ten minutes run
 * instantly and the times can be compared exactly. The wait asks the inbox for the next message
 * with a deadline, and the inbox moves its clock to the message, the closing or the deadline. A
 * last test uses a real channel to show that losing the sender ends the wait.
 */
#include "library/snip/snip_wait.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace quorvale::library {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A session's channel on a fake clock: each message arrives at its time after the start, and the
// channel closes at `closes_at`. A wait moves the clock to what ends it.
class ScriptedInbox final : public SnipInbox {
public:
    // `at` counts from the start of the wait. Arrivals must be listed in time order, because only
    // the front one is looked at.
    struct Arrival {
        milliseconds at;
        SnipMessage message;
    };

    ScriptedInbox(std::vector<Arrival> arrivals, std::optional<milliseconds> closes_at)
        : arrivals_(arrivals.begin(), arrivals.end()), closes_at_(closes_at) {}

    Clock::time_point now() const override { return start_ + elapsed_; }

    // A message due by the deadline is handed out before the closing is considered, as a real
    // channel delivers what was queued before it reports a disconnect. If neither is due, the
    // clock moves to the deadline and the result is a timeout.
    std::expected<SnipMessage, audio::RecvError> receive_until(Clock::time_point deadline) override {
        const milliseconds until = std::chrono::duration_cast<milliseconds>(deadline - start_);
        if (!arrivals_.empty() && arrivals_.front().at <= until) {
            // A message may already be overdue when it is asked for; taking the larger value keeps
            // the clock from running backwards.
            elapsed_ = std::max(elapsed_, arrivals_.front().at);
            SnipMessage message = arrivals_.front().message;
            arrivals_.pop_front();
            return message;
        }
        if (closes_at_ && *closes_at_ <= until) {
            elapsed_ = std::max(elapsed_, *closes_at_);
            return std::unexpected(audio::RecvError::disconnected);
        }
        elapsed_ = std::max(elapsed_, until);
        return std::unexpected(audio::RecvError::timeout);
    }

    milliseconds elapsed() const { return elapsed_; }

private:
    // The start is far from the clock's zero, so a deadline counted from zero rather than from
    // now() would already have passed.
    const Clock::time_point start_ = Clock::time_point{} + 1000h;
    milliseconds elapsed_{0};
    std::deque<Arrival> arrivals_;
    std::optional<milliseconds> closes_at_;
};

// Not 1, so that messages with id 1 can play those of an earlier session.
constexpr std::uint32_t session = 2;
constexpr SnipArea picked{0.25, 0.25, 0.5, 0.5};

// `shown_at` holds the time of each call to show, so an empty list means never and two entries
// would mean shown twice. `ends_at` is the clock when the wait returns.
struct Case {
    const char* name;
    std::vector<ScriptedInbox::Arrival> arrivals;
    std::optional<milliseconds> closes_at;
    std::optional<SnipArea> answer;
    std::vector<milliseconds> shown_at;
    milliseconds ends_at;
};

TEST(WaitForSnip, ShowsOnReadyOrAfterTheShortLimitAndAnswersThisSessionsFinish) {
    // The default limits are 1.5 s for ready and 600 s for the answer. The long one counts from
    // the start, not from the show: with ready at 200 ms the wait still ends at 600,000 ms, not at
    // 600,200 ms.
    const Case cases[] = {
        {"ready at 0.2 s shows at once",
         {{200ms, SnipReady{session}}, {900ms, SnipFinish{picked, session}}},
         std::nullopt,
         picked,
         {200ms},
         900ms},
        {"no ready: shown at 1.5 s",
         {{3000ms, SnipFinish{picked, session}}},
         std::nullopt,
         picked,
         {1500ms},
         3000ms},
        {"an old session's messages are ignored",
         {{100ms, SnipReady{1}},
          {200ms, SnipFinish{SnipArea{0, 0, 1, 1}, 1}},
          {300ms, SnipReady{session}},
          {400ms, SnipFinish{picked, session}}},
         std::nullopt,
         picked,
         {300ms},
         400ms},
        {"ready after the forced show changes nothing",
         {{2000ms, SnipReady{session}}, {2500ms, SnipFinish{std::nullopt, session}}},
         std::nullopt,
         std::nullopt,
         {1500ms},
         2500ms},
        {"a finish before ready needs no show",
         {{100ms, SnipFinish{picked, session}}},
         std::nullopt,
         picked,
         {},
         100ms},
        {"the 600 s limit", {{200ms, SnipReady{session}}}, std::nullopt, std::nullopt, {200ms}, 600'000ms},
        {"a page that never answers", {}, std::nullopt, std::nullopt, {1500ms}, 600'000ms},
        {"the window closing", {{200ms, SnipReady{session}}}, 5000ms, std::nullopt, {200ms}, 5000ms},
        {"closed before it was shown", {}, 700ms, std::nullopt, {}, 700ms},
    };
    for (const Case& each : cases) {
        ScriptedInbox inbox(each.arrivals, each.closes_at);
        std::vector<milliseconds> shown_at;
        // The callback notes the fake time at which it is called, which is how a show on ready is
        // told from a forced one.
        const std::optional<SnipArea> answer =
            wait_for_snip(inbox, session, SnipWaitLimits{}, [&] { shown_at.push_back(inbox.elapsed()); });
        EXPECT_EQ(answer.has_value(), each.answer.has_value()) << each.name;
        if (answer && each.answer) {
            EXPECT_EQ(answer->x, each.answer->x) << each.name;
            EXPECT_EQ(answer->w, each.answer->w) << each.name;
        }
        EXPECT_EQ(shown_at, each.shown_at) << each.name;
        EXPECT_EQ(inbox.elapsed(), each.ends_at) << each.name;
    }
}

TEST(WaitForSnip, ChannelInboxEndsWhenTheSessionGoes) {
    auto [sender, receiver] = audio::make_channel<SnipMessage>(16);
    ChannelInbox inbox(std::move(receiver));
    // The finish is queued before the wait starts, so the wait on the real clock returns at once.
    ASSERT_TRUE(sender.try_send(SnipFinish{picked, 5}).has_value());
    EXPECT_TRUE(wait_for_snip(inbox, 5, SnipWaitLimits{}, [] {}).has_value());
    // Dropping the only sender closes the channel. The second wait must end on that, before the
    // short limit could force a show.
    sender.reset();
    int shows = 0;
    EXPECT_FALSE(wait_for_snip(inbox, 5, SnipWaitLimits{}, [&] { ++shows; }).has_value());
    EXPECT_EQ(shows, 0);
}

}  // namespace
}  // namespace quorvale::library
