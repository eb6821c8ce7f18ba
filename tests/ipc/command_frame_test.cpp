/*
 * Runs whole calls through the frame around a command body: state lookup, argument reading, the
 * body itself and the turning of its result into an answer. The fixture installs four functions
 * that cover a blocking body, coroutines and a plain synchronous function, and they share one
 * Tally kept in the shell's state registry. Tests first register that Tally, then call through the
 * harness, either waiting for the outcome or keeping a future. The last test builds its own
 * runtime, so that it can end it while calls are still open.
 */
#include "ipc/command_frame.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes/fake_shell.hpp"
#include "support/door_harness.hpp"

namespace quorvale::ipc {
namespace {

using namespace std::chrono_literals;

// The one shared state of these tests, in the place of the core: it counts the bodies that ran and lets a
// body wait until a number of bodies run at the same time.
struct Tally {
    // Atomic because bodies on different threads add to it while no lock is held.
    std::atomic<int> bodies{0};
    // Guards running, and is the lock that waiters on changed give up while they sleep.
    std::mutex mutex;
    std::condition_variable changed;
    // Goes up with each arrival and never down, so a body that wakes late still sees that the
    // number was reached.
    int running = 0;

    // True once `count` bodies are inside this call together; false if that never happens.
    bool meet(int count) {
        std::unique_lock lock(mutex);
        // With `meet:2` the first body raises this to 1 and sleeps; the second raises it to 2,
        // wakes the first, and both return true.
        ++running;
        changed.notify_all();
        // The time limit turns a body that waits for nobody into a false result, which
        // create_project answers as the error `alone`, so the test doesn't hang.
        const bool met = changed.wait_for(lock, 20s, [&] { return running >= count; });
        return met;
    }
};

// Tells the frame which type stands behind a state key. Both keys below lead to Tally, so one
// registered object serves commands that ask for core and commands that ask for snipper.
struct TestStates {
    template <StateKey K>
    struct Of;
};
template <>
struct TestStates::Of<StateKey::core> {
    using type = Tally;
};
template <>
struct TestStates::Of<StateKey::snipper> {
    using type = Tally;
};

class CommandFrameTest : public ::testing::Test {
protected:
    CommandFrameTest() {
        // create_project answers the name it was given, fails for "refused", throws for "throw" and waits
        // for a partner for "meet:N".
        install_blocking<commands::CreateProject, TestStates, StateKey::core>(
            door,
            [](Tally& tally,
               Input<commands::CreateProject, TestStates> in) -> base::Result<std::vector<std::string>> {
                // Counted before the name is looked at, so bodies that throw or fail are counted
                // as well.
                tally.bodies.fetch_add(1);
                const std::string& name = in.args.name;
                if (name == "throw") {
                    throw std::runtime_error("the body broke");
                }
                if (name == "refused") {
                    return base::fail(base::AppError::Kind::ProjectExists, name);
                }
                // The number starts after the five characters of the prefix: `meet:24` gives 24.
                // The comparison of the prefix comes first, so other names never reach the number
                // conversion.
                if (name.starts_with("meet:") && !tally.meet(std::stoi(name.substr(5)))) {
                    return base::fail(base::io_error("alone"));
                }
                return std::vector<std::string>{name};
            });
        // get_settings answers settings whose root is not valid UTF-8.
        install_function<commands::GetSettings, TestStates>(
            door,
            [](Input<commands::GetSettings, TestStates>) -> asio::awaitable<base::Result<records::Settings>> {
                records::Settings settings;
                // The byte 0xff can't occur in UTF-8. The body itself succeeds, and the failure
                // comes later, when the settings are turned into JSON.
                settings.root = std::filesystem::path(std::string("/srv/\xff"));
                co_return settings;
            });
        // reveal_project has no result and runs inline.
        install_function<commands::RevealProject, TestStates>(
            door, [](Input<commands::RevealProject, TestStates> in) -> asio::awaitable<base::Result<Unit>> {
                in.state<StateKey::core>()->bodies.fetch_add(1);
                co_return Unit{};
            });
        // snip_ready is answered before dispatch returns.
        install_function<commands::SnipReady, TestStates>(
            door, [](Input<commands::SnipReady, TestStates> in) {
                // Adds the id instead of one, so a test can see that the argument reached the
                // body: id 5 raises the count by 5.
                in.state<StateKey::snipper>()->bodies.fetch_add(static_cast<int>(in.args.id));
                return Unit{};
            });
    }

    // Left to the tests instead of the constructor, because one of them needs the state to be
    // unregistered.
    void register_tally() { shell->states().manage(tally); }

    std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
    std::shared_ptr<Tally> tally = std::make_shared<Tally>();
    // The runtime comes before the door built on it and the harness comes last, so destruction
    // ends the harness and the door before the runtime.
    CommandRuntime runtime{2};
    CommandDoor door{runtime};
    testing::DoorHarness harness{door, shell};
};

TEST_F(CommandFrameTest, AnswersEachOutcomeInItsForm) {
    register_tally();
    struct Case {
        std::string command;
        std::string arguments;
        bool ok;
        std::string answer;
    };
    // Two forms of failure are told apart here. An error from the body is an object with code and
    // message, while a refused argument or a result that can't be written is a plain JSON string.
    // A command without a result answers null.
    const Case cases[] = {
        {"create_project", R"({"name":"Work"})", true, R"(["Work"])"},
        {"create_project", R"({"name":"refused"})", false,
         R"({"code":"project_exists","message":"A project named “refused” already exists"})"},
        {"create_project", "{}", false,
         R"("invalid args `name` for command `create_project`: command create_project missing required key name")"},
        {"get_settings", "{}", false, R"("JSON error: path contains invalid UTF-8 characters")"},
        {"reveal_project", R"({"name":"Work"})", true, "null"},
    };
    for (const auto& each : cases) {
        auto outcome = harness.call(each.command, each.arguments);
        EXPECT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.ok, each.ok) << each.command << " " << each.arguments;
        EXPECT_EQ(outcome.text, each.answer) << each.command << " " << each.arguments;
    }
    // The refused argument never reached a body.
    EXPECT_EQ(tally->bodies.load(), 3);
}

TEST_F(CommandFrameTest, AStateThatIsNotRegisteredIsAnsweredBeforeTheArguments) {
    // Two things are wrong with this call: no state is registered and `name` is missing. The
    // answer shows which one is checked first.
    auto outcome = harness.call("create_project", "{}");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(
        outcome.text,
        R"("state not managed for field `core` on command `create_project`. You must register the state )"
        R"(before using this command")");
    EXPECT_EQ(tally->bodies.load(), 0);
}

TEST_F(CommandFrameTest, ASynchronousCommandAnswersBeforeDispatchReturns) {
    register_tally();
    auto answered = harness.start("snip_ready", R"({"id":5})");
    // A wait of zero only polls, so ready means that the answer came while start() was still
    // running.
    ASSERT_EQ(answered.wait_for(0s), std::future_status::ready);
    auto outcome = answered.get();
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.text, "null");
    EXPECT_EQ(tally->bodies.load(), 5);

    auto refused = harness.start("snip_ready", R"({"id":-1})");
    ASSERT_EQ(refused.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(refused.get().ok);
    // Still 5: the negative id was refused while reading the arguments, and the body didn't run.
    EXPECT_EQ(tally->bodies.load(), 5);
}

TEST_F(CommandFrameTest, AThrowingBodyAnswersBackgroundTaskFailedAndTheNextCallRuns) {
    register_tally();
    auto failed = harness.call("create_project", R"({"name":"throw"})");
    EXPECT_FALSE(failed.ok);
    // The text of the exception stays out of the answer; the page gets a fixed message.
    EXPECT_EQ(failed.text, R"({"code":"io_error","message":"background task failed"})");
    // The state is still registered and holds no extra reference from the broken body.
    EXPECT_EQ(shell->states().get<Tally>(), tally);
    auto next = harness.call("create_project", R"({"name":"Work"})");
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.text, R"(["Work"])");
    // A reference kept by either finished call would raise this above two.
    EXPECT_EQ(tally.use_count(), 2);  // this test's and the registry's
}

TEST_F(CommandFrameTest, CallsOfOneCommandRunAtTheSameTime) {
    register_tally();
    // Each body waits until the other is running too: they only both finish if both run at once.
    auto first = harness.start("create_project", R"({"name":"meet:2"})");
    auto second = harness.start("create_project", R"({"name":"meet:2"})");
    // This wait is longer than the 20 seconds in meet(). A body left alone therefore still
    // answers, and the test fails on the text and not on a missing answer.
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(first.get().text, R"(["meet:2"])");
    EXPECT_EQ(second.get().text, R"(["meet:2"])");
}

TEST_F(CommandFrameTest, TheBlockingPoolGrowsForBodiesThatWait) {
    register_tally();
    // Far more waiting bodies than runtime workers, all of which must run together.
    constexpr int count = 24;
    std::vector<std::future<testing::DoorOutcome>> calls;
    for (int i = 0; i < count; ++i) {
        // The number in the name has to equal count. With a larger one no body would find enough
        // partners; with a smaller one the test would no longer need every body at once.
        calls.push_back(harness.start("create_project", R"({"name":"meet:24"})"));
    }
    for (auto& call : calls) {
        ASSERT_EQ(call.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(call.get().text, R"(["meet:24"])");
    }
    // Each waiting body occupies a pool thread, so 24 of them together need at least 24 threads,
    // although the runtime was made with 2 workers.
    EXPECT_GE(runtime.pool().thread_count(), static_cast<std::size_t>(count));
}

TEST_F(CommandFrameTest, AThousandCallsFromEightThreadsAreEachAnsweredOnce) {
    register_tally();
    constexpr int threads = 8;
    constexpr int per_thread = 125;
    // The outer vector has its full size before the threads start, and each thread appends only to
    // its own inner vector. That is why no lock is needed here.
    std::vector<std::vector<std::future<testing::DoorOutcome>>> calls(threads);
    {
        // The jthreads join at the end of this block, so the futures are read only after the
        // callers have stopped appending.
        std::vector<std::jthread> callers;
        for (int t = 0; t < threads; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    const std::string name = std::to_string(t) + "-" + std::to_string(i);
                    // Even numbers need a pool thread and odd ones run inline, so both routes are
                    // under load together: 63 and 62 calls for each caller.
                    const std::string command = i % 2 == 0 ? "create_project" : "reveal_project";
                    calls[t].push_back(harness.start(command, R"({"name":")" + name + R"("})"));
                }
            });
        }
    }
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < per_thread; ++i) {
            auto& call = calls[t][i];
            ASSERT_EQ(call.wait_for(30s), std::future_status::ready);
            const std::string name = std::to_string(t) + "-" + std::to_string(i);
            // The expected name is rebuilt from the position, so an answer delivered to the wrong
            // call is noticed: an even call such as 3-4 has to answer ["3-4"].
            EXPECT_EQ(call.get().text, i % 2 == 0 ? R"([")" + name + R"("])" : "null");
        }
    }
    // Both commands add one to the same tally, which makes 8 times 125, or 1000.
    EXPECT_EQ(tally->bodies.load(), threads * per_thread);
    EXPECT_EQ(harness.repeated_answers(), 0);
}

TEST(CommandRuntimeEnd, CallsStillWaitingAreAnsweredWhenTheRuntimeGoes) {
    auto shell = std::make_shared<testing::FakeShell>();
    auto tally = std::make_shared<Tally>();
    shell->states().manage(tally);
    // One pool thread: the second body waits in the queue behind the first.
    auto runtime = std::make_unique<CommandRuntime>(1, 1);
    CommandDoor door(*runtime);
    std::atomic<bool> release{false};
    install_function<commands::CreateProject, TestStates>(
        door,
        [&release](Input<commands::CreateProject, TestStates> in)
            -> asio::awaitable<base::Result<std::vector<std::string>>> {
            // A named variable of the coroutine, so the body stays alive in its frame while
            // run_blocking() is awaited.
            auto body = [&release](Tally& tally) -> base::Result<std::vector<std::string>> {
                // One is reached by the body itself, so this returns at once; its use is to raise
                // running and wake the test.
                tally.meet(1);
                while (!release.load()) {
                    std::this_thread::sleep_for(1ms);
                }
                return std::vector<std::string>{};
            };
            co_return co_await run_blocking(*in.pool, in.state<StateKey::core>(), body);
        });
    testing::DoorHarness harness(door, shell);
    auto running = harness.start("create_project", R"({"name":"a"})");
    {
        std::unique_lock lock(tally->mutex);
        // Waits until the first body holds the only pool thread. Without this, the second call
        // might not end up behind it in the queue.
        ASSERT_TRUE(tally->changed.wait_for(lock, 20s, [&] { return tally->running == 1; }));
    }
    auto queued = harness.start("create_project", R"({"name":"b"})");
    // Ended from another thread, because the first body spins until release is set and this thread
    // has to stay free to set it.
    std::jthread ending([&] { runtime.reset(); });
    // Gives the reset time to begin. If release were set first, the first body could finish in the
    // ordinary way and answer an empty list.
    std::this_thread::sleep_for(50ms);
    release = true;
    ending.join();
    for (auto* call : {&running, &queued}) {
        ASSERT_EQ(call->wait_for(20s), std::future_status::ready);
        // Even the body that was already running gets this answer, although it returns a good
        // result once released.
        EXPECT_EQ(call->get().text, R"({"code":"io_error","message":"background task failed"})");
    }
    EXPECT_EQ(harness.repeated_answers(), 0);
}

}  // namespace
}  // namespace quorvale::ipc
