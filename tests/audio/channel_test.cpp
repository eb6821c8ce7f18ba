/*
 * Checks the bounded channel that carries values between threads, and select_ready, which waits on
 * two receivers at once. Values come out in the order they were sent, a full channel refuses or
 * blocks the sender, and a closed one still gives up what is queued before it reports the
 * disconnection. Several tests use short sleeps to let another thread block first, while long
 * deadlines serve as upper limits.
 */
#include "audio/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "audio/stop_channel.hpp"
#include "support/time_limits.hpp"

namespace quorvale::audio {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, TrySendRefusesWhenFullAndKeepsOrder) {
    auto [tx, rx] = make_channel<int>(3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tx.try_send(i).has_value());
    }
    // The refused 99 must leave no trace: the receives below find 0, 1 and 2 and then an empty
    // channel.
    auto full = tx.try_send(99);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), TrySendError::full);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rx.recv().value(), i);
    }
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
}

TEST(ChannelTest, DefaultCapacityIsSixtyFour) {
    auto [tx, rx] = make_channel<int>();
    int sent = 0;
    while (tx.try_send(sent).has_value()) {
        ++sent;
    }
    EXPECT_EQ(sent, 64);
}

TEST(ChannelTest, BlockingSendWaitsForRoom) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    auto second = std::async(std::launch::async, [&tx] { return tx.send(2); });
    // Still waiting after 50 ms means that the send is blocked on the full channel. The receive
    // after it makes the room that lets it finish.
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(rx.recv().value(), 1);
    EXPECT_TRUE(second.get());
    EXPECT_EQ(rx.recv().value(), 2);
}

TEST(ChannelTest, ClosesForReceiverAfterQueuedValuesWhenEverySenderIsGone) {
    auto [tx, rx] = make_channel<int>(4);
    Sender<int> copy = tx;
    ASSERT_TRUE(tx.send(1));
    tx.reset();
    ASSERT_TRUE(copy.send(2));
    EXPECT_EQ(rx.try_recv().value(), 1);
    // No sender is left now, but the queued 2 must still arrive before the disconnection is
    // reported. A closed channel counts as ready because a receive on it returns at once.
    copy.reset();
    EXPECT_EQ(rx.recv().value(), 2);
    EXPECT_EQ(rx.recv().error(), RecvError::disconnected);
    EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
    EXPECT_TRUE(rx.ready());
}

TEST(ChannelTest, BatchesComeWholeInOrderAndTheRestOnClose) {
    // Capacity 4: a batch asked larger than that is the capacity, which a blocked sender fills.
    for (const std::size_t asked : {std::size_t{4}, std::size_t{10}}) {
        auto [tx, rx] = make_channel<int>(4);
        std::jthread sender([tx = std::move(tx)]() mutable {
            for (int i = 0; i < 6; ++i) {
                ASSERT_TRUE(tx.send(i));
            }
        });
        // The old content must be replaced, not added to.
        std::vector<int> batch{99};
        ASSERT_TRUE(rx.recv_batch(asked, batch).has_value()) << asked;
        EXPECT_EQ(batch, (std::vector<int>{0, 1, 2, 3})) << "woken only once the batch was whole";
        // Values 4 and 5 fit into the emptied channel, so the sender can end without another
        // receive. Joining it first makes the second batch certain to hold both.
        sender.join();
        ASSERT_TRUE(rx.recv_batch(asked, batch).has_value());
        EXPECT_EQ(batch, (std::vector<int>{4, 5})) << "the rest once every sender is gone";
        EXPECT_EQ(rx.recv_batch(asked, batch).error(), RecvError::disconnected);
        EXPECT_TRUE(batch.empty());
    }
}

// A batch receive sleeps until several values are there. If that threshold stayed behind, the
// single receive would sleep on with one value queued, and this test would hang.
TEST(ChannelTest, ASingleReceiveAfterABatchWakesAtTheFirstValueAgain) {
    auto [tx, rx] = make_channel<int>(4);
    std::vector<int> batch;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(tx.send(i));
    }
    ASSERT_TRUE(rx.recv_batch(4, batch).has_value());
    auto one = std::async(std::launch::async, [&rx] { return rx.recv(); });
    ASSERT_TRUE(tx.send(7));
    EXPECT_EQ(one.get().value(), 7);
}

TEST(ChannelTest, DroppedReceiverFailsSendersAndReleasesABlockedOne) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    auto blocked = std::async(std::launch::async, [&tx] { return tx.send(2); });
    // Gives the other thread time to block in its send, so that dropping the receiver has a
    // waiting sender to release.
    std::this_thread::sleep_for(20ms);
    rx.reset();
    EXPECT_FALSE(blocked.get());
    EXPECT_EQ(tx.try_send(3).error(), TrySendError::disconnected);
    EXPECT_FALSE(tx.send(4));
}

TEST(ChannelTest, RecvUntilTimesOutOrEndsEarly) {
    auto [tx, rx] = make_channel<int>(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.recv_until(start + 30ms).error(), RecvError::timeout);
    // A timeout may come late but not before its deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    std::jthread sender([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        tx.send(7);
    });
    // The value comes after about 10 ms and the thread then ends, taking the sender with it. The
    // second wait therefore ends by disconnection, long before its deadline.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + testing::scaled(10s)).value(), 7);
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + testing::scaled(10s)).error(),
              RecvError::disconnected);
}

TEST(ChannelTest, StopChannelHoldsOneMessageAndEndsOnSenderDrop) {
    auto [stop_tx, stop_rx] = make_stop_channel();
    ASSERT_TRUE(stop_tx.try_send(StopSignal{}).has_value());
    EXPECT_EQ(stop_tx.try_send(StopSignal{}).error(), TrySendError::full);
    EXPECT_TRUE(stop_rx.recv().has_value());
    stop_tx.reset();
    EXPECT_EQ(stop_rx.recv().error(), RecvError::disconnected);
}

// A sender without a channel acts like one whose receiver is gone, so a send on it fails at once
// and does not block.
TEST(ChannelTest, DefaultSenderIsDisconnected) {
    Sender<int> nothing;
    EXPECT_FALSE(nothing.send(1));
    EXPECT_EQ(nothing.try_send(1).error(), TrySendError::disconnected);
}

TEST(SelectTest, PicksTheReadyReceiverAndPrefersStartWhenBothAre) {
    auto [a_tx, a_rx] = make_channel<int>(4);
    auto [b_tx, b_rx] = make_channel<int>(4);
    b_tx.send(1);
    EXPECT_EQ(select_ready(a_rx, b_rx), 1u);
    a_tx.send(2);
    // The start index decides when both are ready. Selecting takes nothing out of the channels, so
    // the next call finds both ready again.
    EXPECT_EQ(select_ready(a_rx, b_rx, 0), 0u);
    EXPECT_EQ(select_ready(a_rx, b_rx, 1), 1u);
}

TEST(SelectTest, WakesOnASendFromAnotherThread) {
    auto [a_tx, a_rx] = make_channel<int>(4);
    auto [b_tx, b_rx] = make_channel<int>(4);
    std::jthread sender([&b_tx] {
        std::this_thread::sleep_for(20ms);
        b_tx.send(5);
    });
    EXPECT_EQ(select_ready(a_rx, b_rx), 1u);
    EXPECT_EQ(b_rx.try_recv().value(), 5);
}

TEST(SelectTest, ClosedChannelCountsAsReady) {
    auto [a_tx, a_rx] = make_channel<int>(4);
    auto [b_tx, b_rx] = make_channel<int>(4);
    std::jthread closer([tx = std::move(a_tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.reset();
    });
    // Closing has to wake the waiting select, or a consumer would sleep forever after its last
    // producer left. The caller learns of the closing from the receive that follows.
    EXPECT_EQ(select_ready(a_rx, b_rx), 0u);
    EXPECT_EQ(a_rx.try_recv().error(), RecvError::disconnected);
}

TEST(SelectTest, NeverDeliveringReceiverIsNeverPicked) {
    auto [a_tx, a_rx] = make_channel<int>(4);
    Receiver<int> never;
    std::jthread sender([&a_tx] {
        std::this_thread::sleep_for(20ms);
        a_tx.send(1);
    });
    // A default receiver is not ready and reports empty, not disconnected. It can therefore fill a
    // place in a select without being picked, even when the start index favours it.
    EXPECT_EQ(select_ready(never, a_rx, 0), 1u);
    EXPECT_FALSE(never.ready());
    EXPECT_EQ(never.try_recv().error(), RecvError::empty);
}

TEST(SelectTest, ManyProducersLoseNothingThroughSelect) {
    constexpr int per_producer = 2000;
    // Room for 8 against 2000 values makes it likely that the producers block again and again,
    // which tests the waking on both sides.
    auto [a_tx, a_rx] = make_channel<int>(8);
    auto [b_tx, b_rx] = make_channel<int>(8);
    std::jthread a_producer([tx = std::move(a_tx)]() mutable {
        for (int i = 0; i < per_producer; ++i) {
            tx.send(i);
        }
    });
    std::jthread b_producer([tx = std::move(b_tx)]() mutable {
        for (int i = 0; i < per_producer; ++i) {
            tx.send(i);
        }
    });
    int next[2] = {0, 0};
    bool open[2] = {true, true};
    std::size_t turn = 0;
    while (open[0] || open[1]) {
        Receiver<int> never;
        // A closed channel counts as ready, so one that has ended is replaced by a receiver that
        // delivers nothing; otherwise it could be picked over and over. Changing the start index
        // each turn keeps one busy channel from starving the other.
        std::size_t index = select_ready(open[0] ? a_rx : never, open[1] ? b_rx : never, turn);
        turn ^= 1;
        auto value = index == 0 ? a_rx.try_recv() : b_rx.try_recv();
        if (!value) {
            ASSERT_EQ(value.error(), RecvError::disconnected);
            open[index] = false;
            continue;
        }
        // Each producer counts up from zero, so comparing with the next expected number catches a
        // lost, doubled or reordered value at once.
        ASSERT_EQ(*value, next[index]);
        ++next[index];
    }
    EXPECT_EQ(next[0], per_producer);
    EXPECT_EQ(next[1], per_producer);
}

}  // namespace
}  // namespace quorvale::audio
