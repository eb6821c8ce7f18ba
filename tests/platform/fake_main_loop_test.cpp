#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "fakes/fake_shell.hpp"
#include "support/time_limits.hpp"

namespace quorvale::testing {
namespace {

using std::chrono::steady_clock;

// A shell in queued mode with its main loop running on a thread of its own.
struct RunningLoop {
    RunningLoop() {
        shell->set_main_thread(FakeShell::MainThread::queued);
        loop = std::jthread([this] { shell->run_until_exit(); });
    }
    ~RunningLoop() { shell->exit(0); }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::jthread loop;
};

TEST(FakeShellMainLoop, AWaitingCallerServesTheQueueAndThenLeavesItToTheLoop) {
    auto shell = std::make_shared<FakeShell>();
    shell->set_main_thread(FakeShell::MainThread::queued);
    // No main loop runs yet: the call's task, and the answer that another thread queues for it as a command
    // body's answer comes, run only because the caller serves the queue.
    std::thread::id routed_on;
    std::thread::id answered_on;
    std::atomic<bool> answered{false};
    std::jthread worker;
    const bool done = shell->run_on_main_until(
        [&] {
            routed_on = std::this_thread::get_id();
            worker = std::jthread([&] {
                shell->run_on_main([&] {
                    answered_on = std::this_thread::get_id();
                    answered = true;
                });
            });
        },
        [&] { return answered.load(); }, steady_clock::now() + scaled(std::chrono::seconds(5)));
    ASSERT_TRUE(done);
    EXPECT_EQ(routed_on, std::this_thread::get_id());
    EXPECT_EQ(answered_on, std::this_thread::get_id());

    // A caller that gives up hands the queue back to the main loop, which is woken for what comes next.
    std::thread::id loop_thread;
    std::promise<void> looping;
    std::jthread loop([&] {
        loop_thread = std::this_thread::get_id();
        looping.set_value();
        shell->run_until_exit();
    });
    looping.get_future().wait();
    EXPECT_FALSE(shell->run_on_main_until([] {}, [] { return false; },
                                          steady_clock::now() + std::chrono::milliseconds(10)));
    std::promise<std::thread::id> later;
    auto ran_on = later.get_future();
    shell->run_on_main([&later] { later.set_value(std::this_thread::get_id()); });
    const auto status = ran_on.wait_for(scaled(std::chrono::seconds(5)));
    shell->exit(0);
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(ran_on.get(), loop_thread);
}

TEST(FakeShellMainLoop, TasksNeverRunSideBySideWhoeverServesTheQueue) {
    RunningLoop running;
    FakeShell& shell = *running.shell;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    const auto task = [&] {
        if (inside.fetch_add(1) != 0) {
            ++overlaps;
        }
        for (int turn = 0; turn < 10; ++turn) {
            std::this_thread::yield();
        }
        inside.fetch_sub(1);
    };
    constexpr int callers = 6;
    constexpr int calls = 300;
    std::atomic<int> answered{0};
    std::atomic<int> posted{0};
    // One deadline for every call: a call waits behind up to all the unwaited tasks, each of which yields
    // ten times, and on a loaded machine a yield can cost a whole time slice.
    const auto deadline = steady_clock::now() + scaled(std::chrono::seconds(45));
    {
        std::vector<std::jthread> threads;
        // Tasks that nobody waits for, which the main loop runs whenever no caller serves the queue.
        threads.emplace_back([&] {
            for (int post = 0; post < callers * calls; ++post) {
                shell.run_on_main([&] {
                    task();
                    ++posted;
                });
            }
        });
        for (int caller = 0; caller < callers; ++caller) {
            threads.emplace_back([&] {
                for (int call = 0; call < calls; ++call) {
                    // Each call's answer is queued from a thread of its own, while others queue their own.
                    std::atomic<bool> done{false};
                    std::jthread poster([&] {
                        shell.run_on_main([&] {
                            task();
                            done = true;
                        });
                    });
                    EXPECT_TRUE(shell.run_on_main_until(task, [&] { return done.load(); }, deadline));
                    ++answered;
                }
            });
        }
    }
    EXPECT_EQ(answered.load(), callers * calls);
    // The last of the tasks nobody waited for run on the main loop after the callers are gone.
    std::promise<void> drained;
    shell.run_on_main([&drained] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(scaled(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_EQ(posted.load(), callers * calls);
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace quorvale::testing
