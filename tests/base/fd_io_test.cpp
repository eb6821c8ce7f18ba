#include "base/fd_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::base {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Pipe make_pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Interrupts a thread with a signal whose handler does not restart system calls, so a blocked read or
// write returns EINTR each time, until the condition is met.
class Interrupter {
public:
    Interrupter() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART
        ::sigaction(SIGUSR1, &action, &previous_);
    }
    ~Interrupter() { ::sigaction(SIGUSR1, &previous_, nullptr); }

    // Sends the signal to `target` a number of times, then runs `then`.
    template <typename Then>
    std::thread interrupt(pthread_t target, Then then) {
        return std::thread([target, then] {
            for (int round = 0; round < 20; ++round) {
                std::this_thread::sleep_for(5ms);
                ::pthread_kill(target, SIGUSR1);
            }
            then();
        });
    }

private:
    struct sigaction previous_ {};
};

TEST(FdIo, ReadsAndWritesGoOnAfterInterruptions) {
    Interrupter interrupter;
    Pipe pipe = make_pipe();
    const int write_fd = pipe.write_end.get();
    std::thread writer = interrupter.interrupt(::pthread_self(), [write_fd] {
        EXPECT_FALSE(write_all(write_fd, std::string_view("after the signals")));
        ::close(write_fd);
    });
    pipe.write_end.release();
    auto read = read_to_end(pipe.read_end.get());
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "after the signals");

    // A writer blocked on a full pipe is interrupted too and still delivers every byte.
    Pipe full = make_pipe();
    const std::string big(1 << 20, 'x');
    const int read_fd = full.read_end.get();
    std::string received;
    std::thread reader = interrupter.interrupt(
        ::pthread_self(), [read_fd, &received] { received = read_to_end(read_fd).value(); });
    EXPECT_FALSE(write_all(full.write_end.get(), big));
    full.write_end.reset();
    reader.join();
    EXPECT_EQ(received, big);
}

TEST(FdIo, PositionalReadsAndWritesLeaveTheOffsetAlone) {
    testing::TempDir dir;
    UniqueFd file(::open((dir / "data").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    EXPECT_FALSE(write_all(file.get(), std::string_view("0123456789")));
    const std::uint8_t patch[] = {'a', 'b'};
    EXPECT_FALSE(write_all_at(file.get(), patch, 3));
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 10);

    std::uint8_t middle[4] = {};
    EXPECT_EQ(read_full_at(file.get(), middle, 2), 4u);
    EXPECT_EQ(std::string(middle, middle + 4), "2ab5");
    // A file that ends first gives what it has; past its end, nothing.
    std::uint8_t tail[8] = {};
    EXPECT_EQ(read_full_at(file.get(), tail, 7), 3u);
    EXPECT_EQ(std::string(tail, tail + 3), "789");
    EXPECT_EQ(read_some_at(file.get(), tail, 10), 0u);
}

TEST(FdIo, FailuresAreTheSystemsErrors) {
    char buffer[4];
    EXPECT_EQ(read_some(-1, buffer).error(), std::error_code(EBADF, std::system_category()));
    EXPECT_EQ(write_all(-1, std::string_view("x")), std::error_code(EBADF, std::system_category()));
    Pipe pipe = make_pipe();
    EXPECT_EQ(write_all(pipe.read_end.get(), std::string_view("x")),
              std::error_code(EBADF, std::system_category()));
}

}  // namespace
}  // namespace quorvale::base
