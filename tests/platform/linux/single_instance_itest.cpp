/*
 * Exercises the claim that lets one program instance run per directory, both between real child
 * processes and within the test process. The tests keep three outcomes of claim_single_instance
 * apart: an instance object when the claim succeeds, an empty value when a running instance has
 * answered, and an error when a serving one stays silent. An instance is first claimed and then
 * serving, and a later start waits differently in each stage.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "base/fd_io.hpp"
#include "platform/child_process.hpp"
#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both peers get the same run directory, so they compete for one instance, while each has its own
// config directory whose absence can be checked afterwards.
ChildOptions peer(const testing::TempDir& dir, const char* config) {
    ChildOptions options;
    options.program = QUORVALE_PEER_INSTANCE_PEER;
    options.arguments = {(dir / "run").string(), (dir / config).string(), (dir / "Documents").string()};
    options.output = ChildStdio::pipe;
    return options;
}

TEST(SingleInstance, ASecondStartShowsTheFirstInstanceAndEnds) {
    testing::TempDir dir;
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir / "Documents");

    auto first = ChildProcess::spawn(peer(dir, "first-config"));
    ASSERT_TRUE(first);
    // The first start holds the instance once its socket is there.
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(5s);
    while (!fs::exists(dir / "run" / "instance.sock") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(fs::exists(dir / "run" / "instance.sock"));

    auto second = ChildProcess::spawn(peer(dir, "second-config"));
    ASSERT_TRUE(second);
    // Read before waiting: the read ends once the peer's output is closed, so a full pipe cannot
    // block the peer while the test waits for its exit.
    auto second_output = base::read_to_end(second->take_output().get());
    auto second_status = second->wait();
    ASSERT_TRUE(second_status);
    EXPECT_EQ(*second_status, (ExitStatus{0, std::nullopt}));
    ASSERT_TRUE(second_output);
    // It never built a program of its own.
    EXPECT_EQ(*second_output, "");
    EXPECT_FALSE(fs::exists(dir / "second-config"));

    // Nothing here stops the first peer; these calls return because it ends by itself after being
    // shown.
    auto first_output = base::read_to_end(first->take_output().get());
    auto first_status = first->wait();
    ASSERT_TRUE(first_status);
    EXPECT_EQ(*first_status, (ExitStatus{0, std::nullopt}));
    ASSERT_TRUE(first_output);
    EXPECT_EQ(*first_output, "ready\nmain-shown\n");
    EXPECT_FALSE(fs::exists(dir / "run" / "instance.sock"));
}

TEST(SingleInstance, TheLockPassesOnWhenTheInstanceEnds) {
    testing::TempDir dir;
    {
        // Leaving this scope destroys the instance, which must free the lock although the process
        // lives on.
        auto claimed = claim_single_instance(dir.path());
        ASSERT_TRUE(claimed);
        ASSERT_TRUE(*claimed);
    }
    auto again = claim_single_instance(dir.path());
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again);
}

TEST(SingleInstance, AnInstanceThatServesButDoesNotAnswerIsReported) {
    testing::TempDir dir;
    auto claimed = claim_single_instance(dir.path());
    ASSERT_TRUE(claimed && *claimed);
    // The instance holds the lock and the socket and says it serves, but never answers: a later start
    // gives up.
    std::ofstream(dir / "instance.lock") << ::getpid() << " serving\n";
    auto later = claim_single_instance(dir.path(), 100ms);
    EXPECT_FALSE(later);
}

TEST(SingleInstance, AFirstStartStillStartingIsWaitedForBeyondThePatience) {
    testing::TempDir dir;
    auto claimed = claim_single_instance(dir.path());
    ASSERT_TRUE(claimed && *claimed);
    // A promise can be set only once, so a second waiting line would make the callback throw.
    std::promise<std::string> told;
    auto second = std::async(std::launch::async, [&] {
        return claim_single_instance(dir.path(), 100ms,
                                     [&](const std::string& line) { told.set_value(line); });
    });
    const std::string line = told.get_future().get();
    EXPECT_NE(line.find("Quorvale is still starting (process " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << line;
    // Three times its patience later, it still waits rather than saying the first does not answer.
    EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
    std::promise<void> shown;
    (*claimed)->serve([&] { shown.set_value(); });
    auto answered = second.get();
    ASSERT_TRUE(answered) << answered.error().text_form();
    // Empty but not an error: the first instance answered, so this start has nothing to run.
    EXPECT_FALSE(*answered);
    shown.get_future().get();
}

}  // namespace
}  // namespace quorvale::platform
