/*
 * Checks the object that links the page's calls to the thread waiting for them. Beginning a
 * session hands out an id and the receiving end of a channel; ready and finish put messages into
 * the channel of the current session, and ending or replacing the session closes it. The tests
 * read the receiver directly, in the order the messages were sent.
 */
#include "library/snip/snipper.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/time_limits.hpp"

namespace quorvale::library {
namespace {

using namespace std::chrono_literals;

// The time limit turns a message that never comes into a timeout error instead of a test that
// hangs.
std::expected<SnipMessage, audio::RecvError> next(SnipReceiver& receiver) {
    return receiver.recv_until(std::chrono::steady_clock::now() + testing::scaled(1s));
}

TEST(Snipper, SessionIdsCountFromOneAndWrapPastZero) {
    Snipper snipper;
    // The sessions are not ended in between; beginning the next one is enough to move the id on.
    EXPECT_EQ(snipper.begin_session("/a.png").session.id, 1u);
    EXPECT_EQ(snipper.begin_session("/b.png").session.id, 2u);
    EXPECT_EQ(snipper.begin_session("/c.png").session.id, 3u);
    EXPECT_EQ(next_session_id(4294967294u), 4294967295u);
    // The largest 32-bit id is followed by 1, so 0 is never given out.
    EXPECT_EQ(next_session_id(4294967295u), 1u);
}

TEST(Snipper, PassesThePagesMessagesToTheCurrentSession) {
    Snipper snipper;
    EXPECT_EQ(snipper.current(), std::nullopt);
    snipper.ready(1);  // nobody waits: nothing happens
    auto begun = snipper.begin_session("/tmp/frozen-screen-1-1.png");
    EXPECT_EQ(snipper.current(), (SnipSession{1, "/tmp/frozen-screen-1-1.png"}));

    snipper.ready(1);
    // The foreign id 7 is passed through unchanged and in its place between the other two.
    snipper.finish(7, SnipArea{0, 0, 0.5, 0.5});  // ids are the waiting side's to judge
    snipper.finish(1, std::nullopt);
    auto ready = next(begun.receiver);
    ASSERT_TRUE(ready && std::holds_alternative<SnipReady>(*ready));
    EXPECT_EQ(std::get<SnipReady>(*ready).id, 1u);
    auto other = next(begun.receiver);
    ASSERT_TRUE(other && std::holds_alternative<SnipFinish>(*other));
    EXPECT_EQ(std::get<SnipFinish>(*other).id, 7u);
    EXPECT_EQ(std::get<SnipFinish>(*other).area->w, 0.5);
    auto cancel = next(begun.receiver);
    ASSERT_TRUE(cancel && std::holds_alternative<SnipFinish>(*cancel));
    EXPECT_FALSE(std::get<SnipFinish>(*cancel).area.has_value());
}

TEST(Snipper, ANewSessionDisconnectsTheOldOne) {
    Snipper snipper;
    auto first = snipper.begin_session("/first.png");
    snipper.ready(first.session.id);
    auto second = snipper.begin_session("/second.png");
    // What was sent before still arrives; then the old channel is closed.
    EXPECT_TRUE(next(first.receiver).has_value());
    // The message queued before the replacement has been taken out by now, so the receiver reports
    // the closing.
    EXPECT_EQ(next(first.receiver).error(), audio::RecvError::disconnected);

    // A flow that ends late must not close the session that replaced its own, so ending goes by
    // id.
    snipper.end_session(first.session.id);  // not current: nothing changes
    EXPECT_EQ(snipper.current(), (SnipSession{2, "/second.png"}));
    snipper.end_session(second.session.id);
    EXPECT_EQ(snipper.current(), std::nullopt);
    EXPECT_EQ(next(second.receiver).error(), audio::RecvError::disconnected);
    snipper.finish(2, std::nullopt);  // after the end: goes nowhere, no failure
}

}  // namespace
}  // namespace quorvale::library
