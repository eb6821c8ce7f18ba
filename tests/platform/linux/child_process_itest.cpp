/*
 * Runs ChildProcess against real system programs such as sh, cat and sleep, and checks exit
 * statuses, arguments, environment, pipes, signals, start failures and clean-up. The helpers build
 * ChildOptions, and spawn_ok turns a failed start into an exception, so a test goes on with a
 * running child. A piped stream is taken out of the child as a UniqueFd, and closing that
 * descriptor is what ends the stream for the other side.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "base/fd_io.hpp"
#include "platform/child_process.hpp"
#include "support/process_probe.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

using namespace std::chrono_literals;

ChildOptions command(std::filesystem::path program, std::vector<std::string> arguments = {}) {
    ChildOptions options;
    options.program = std::move(program);
    options.arguments = std::move(arguments);
    return options;
}

// Sets all three streams, whatever the options held before; those not piped go to the null device,
// so the child neither reads from nor writes to the test's own streams.
ChildOptions with_pipes(ChildOptions options, bool input, bool output, bool error) {
    options.input = input ? ChildStdio::pipe : ChildStdio::null;
    options.output = output ? ChildStdio::pipe : ChildStdio::null;
    options.error = error ? ChildStdio::pipe : ChildStdio::null;
    return options;
}

// Throws because gtest's ASSERT macros cannot be used in a function that returns a value; the
// exception fails the calling test.
ChildProcess spawn_ok(const ChildOptions& options) {
    auto child = ChildProcess::spawn(options);
    if (!child.has_value()) {
        throw std::runtime_error("spawn failed: " + child.error().message());
    }
    return std::move(*child);
}

// Keeps asking until the child has ended, without a time limit, so it is meant for children that
// end by themselves.
ExitStatus wait_by_polling(ChildProcess& child) {
    for (;;) {
        auto status = child.try_wait();
        if (!status.has_value()) {
            throw std::runtime_error("try_wait failed");
        }
        // The outer result tells whether the question could be asked; an empty inner optional
        // means that the child still runs.
        if (status->has_value()) {
            return **status;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Reads to the end before it waits: a child with more output than the pipe holds would block in
// its write and never exit if the wait came first. A failed read comes back as an empty string.
std::string output_of(ChildOptions options) {
    options.output = ChildStdio::pipe;
    ChildProcess child = spawn_ok(options);
    UniqueFd output = child.take_output();
    auto bytes = base::read_to_end(output.get());
    EXPECT_TRUE(child.wait().has_value());
    return bytes.value_or("");
}

TEST(ChildProcess, ReportsTheExitCodeOrTheSignalThatEndedIt) {
    struct Case {
        const char* script;
        ExitStatus expected;
    };
    // A status holds either a code or a signal, with the other one empty. In the last script $$ is
    // the shell's own process id, so the shell ends by SIGTERM.
    const Case cases[] = {
        {"exit 0", {0, std::nullopt}},
        {"exit 3", {3, std::nullopt}},
        {"kill -TERM $$", {std::nullopt, SIGTERM}},
    };
    for (const Case& test : cases) {
        ChildProcess child = spawn_ok(command("/bin/sh", {"-c", test.script}));
        const ExitStatus polled = wait_by_polling(child);
        EXPECT_EQ(polled, test.expected) << test.script;
        // For the signal case the code is empty and compares unequal to 0, so success() must be
        // false there too.
        EXPECT_EQ(polled.success(), test.expected.code == 0);
        // Polling leaves the child to be reaped; wait gives the same status.
        ASSERT_TRUE(child.wait().has_value());
        EXPECT_EQ(*child.wait(), test.expected);
    }
}

TEST(ChildProcess, PassesTheArgumentsAsGivenWithoutAShell) {
    // printf repeats its format for each argument, so every one, the empty one included, shows in
    // brackets of its own. A shell would have split, expanded or run some of them.
    const std::string output =
        output_of(command("/usr/bin/printf", {"[%s]", "two words", "", "$HOME", "; echo x", "*"}));
    EXPECT_EQ(output, "[two words][][$HOME][; echo x][*]");
}

TEST(ChildProcess, AppliesEnvironmentChangesInOrder) {
    ::setenv("QUORVALE_CHILD_KEPT", "kept", 1);
    ::setenv("QUORVALE_CHILD_REMOVED", "gone", 1);
    ChildOptions options = command("/usr/bin/env");
    // A later entry for a name overrides an earlier one and an entry without a value removes the
    // name, so CHILD_SET ends as "second = value" and CHILD_NEVER is absent. CHILD_KEPT is not
    // listed and must come through from this process.
    options.environment = {{"QUORVALE_CHILD_REMOVED", std::nullopt},
                           {"QUORVALE_CHILD_SET", "first"},
                           {"QUORVALE_CHILD_SET", "second = value"},
                           {"QUORVALE_CHILD_NEVER", "x"},
                           {"QUORVALE_CHILD_NEVER", std::nullopt}};
    const std::string output = output_of(options);
    ::unsetenv("QUORVALE_CHILD_KEPT");
    ::unsetenv("QUORVALE_CHILD_REMOVED");
    // The newlines on both sides make the whole line match, not a part of some longer value.
    EXPECT_NE(output.find("\nQUORVALE_CHILD_KEPT=kept\n"), std::string::npos);
    EXPECT_NE(output.find("\nQUORVALE_CHILD_SET=second = value\n"), std::string::npos);
    EXPECT_EQ(output.find("QUORVALE_CHILD_SET=first"), std::string::npos);
    EXPECT_EQ(output.find("QUORVALE_CHILD_REMOVED"), std::string::npos);
    EXPECT_EQ(output.find("QUORVALE_CHILD_NEVER"), std::string::npos);
}

TEST(ChildProcess, RunsInTheWorkingFolder) {
    testing::TempDir folder;
    // With -P pwd prints the path without symbolic links, which is why the expected path is made
    // canonical as well.
    ChildOptions options = command("/bin/pwd", {"-P"});
    options.working_dir = folder.path();
    const std::string output = output_of(options);
    EXPECT_EQ(output, std::filesystem::canonical(folder.path()).string() + "\n");
}

TEST(ChildProcess, UnpipedStreamsReadTheNullDevice) {
    // cat has no input pipe here and must find the end of its input at once; an inherited terminal
    // could keep it waiting.
    EXPECT_EQ(output_of(command("/bin/cat")), "");
}

TEST(ChildProcess, LargeStreamsBothWaysDoNotBlock) {
    // cat echoes its input while the same amount goes to its error stream: every pipe must be drained at
    // once.
    ChildProcess child =
        spawn_ok(with_pipes(command("/bin/sh", {"-c", "tee /dev/stderr"}), true, true, true));
    // 8 MiB is far more than a pipe holds by default on Linux (64 KiB), so a stream that nobody
    // drains stalls the child.
    std::string input(8 << 20, '\0');
    for (std::size_t index = 0; index < input.size(); ++index) {
        // The cycle of 26 letters does not line up with 64 KiB: the second such chunk starts at
        // 65536 % 26 = 16, the letter q, so swapped chunks would show in the comparison.
        input[index] = static_cast<char>('a' + index % 26);
    }
    std::string output;
    std::string error;
    {
        // The closure owns the write end, which closes when the closure goes after the write. Only
        // then does tee see the end of its input and exit, which in turn ends both readers.
        std::jthread writer(
            [fd = child.take_input(), &input]() mutable { EXPECT_FALSE(base::write_all(fd.get(), input)); });
        std::jthread output_reader(
            [fd = child.take_output(), &output] { output = base::read_to_end(fd.get()).value(); });
        std::jthread error_reader(
            [fd = child.take_error(), &error] { error = base::read_to_end(fd.get()).value(); });
    }
    // The threads were joined at the end of the block, so both strings are complete here.
    EXPECT_EQ(child.wait()->code, 0);
    EXPECT_EQ(output, input);
    EXPECT_EQ(error, input);
}

TEST(ChildProcess, WritingToAChildThatStoppedReadingFailsWithBrokenPipe) {
    ChildProcess child = spawn_ok(with_pipes(command("/bin/true"), true, false, false));
    UniqueFd input = child.take_input();
    // Waiting first makes sure that the read end is closed. Otherwise the write could start while
    // the child still holds it.
    ASSERT_EQ(child.wait()->code, 0);
    const std::error_code error = base::write_all(input.get(), std::string(1 << 20, 'x'));
    // The failure has to come back as an error code; SIGPIPE with its default action would end the
    // test program instead.
    EXPECT_EQ(error, std::error_code(EPIPE, std::system_category()));
}

TEST(ChildProcess, TheChildStartsWithDefaultSignalHandling) {
    // Ignoring SIGPIPE here must not leak into the child.
    const std::string output = output_of(command("/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}));
    const std::size_t blocked = output.find("SigBlk:\t");
    const std::size_t ignored = output.find("SigIgn:\t");
    ASSERT_NE(blocked, std::string::npos);
    ASSERT_NE(ignored, std::string::npos);
    // The label with its tab is 8 characters long, and the mask after it is 16 hexadecimal digits.
    EXPECT_EQ(std::stoull(output.substr(blocked + 8, 16), nullptr, 16), 0u);
    const unsigned long long ignored_mask = std::stoull(output.substr(ignored + 8, 16), nullptr, 16);
    // Signal n is bit n - 1 of the mask, so SIGPIPE, 13 on Linux, is bit 12 or 0x1000.
    EXPECT_EQ(ignored_mask & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ChildProcess, PipesAreNotInheritedByOtherChildren) {
    ChildProcess reader = spawn_ok(with_pipes(command("/bin/cat"), true, false, false));
    // Started while the test holds the write end of the reader's pipe; an inherited copy would
    // keep cat from ending for as long as sleep runs.
    ChildProcess bystander = spawn_ok(command("/bin/sleep", {"30"}));
    reader.take_input().reset();
    // cat sees the end of its input only when no other process holds the pipe's write end.
    EXPECT_EQ(wait_by_polling(reader).code, 0);
}

TEST(ChildProcess, StartFailuresAreReported) {
    testing::TempDir folder;
    testing::write_file(folder / "not-executable", "#!/bin/sh\n");
    struct Case {
        std::filesystem::path program;
        int error;
    };
    const Case cases[] = {
        {folder / "missing", ENOENT}, {folder.path(), EACCES}, {folder / "not-executable", EACCES}};
    for (const Case& test : cases) {
        auto child = ChildProcess::spawn(command(test.program));
        ASSERT_FALSE(child.has_value()) << test.program;
        EXPECT_EQ(child.error(), std::error_code(test.error, std::system_category())) << test.program;
    }
    // The program exists in this case, so ENOENT can only stand for the missing working folder.
    ChildOptions options = command("/bin/true");
    options.working_dir = folder / "missing";
    auto in_missing_folder = ChildProcess::spawn(options);
    ASSERT_FALSE(in_missing_folder.has_value());
    EXPECT_EQ(in_missing_folder.error(), std::error_code(ENOENT, std::system_category()));
}

TEST(ChildProcess, DroppingItKillsTheChildAndWhatItStarted) {
    int child_pid = 0;
    int grandchild_pid = 0;
    {
        // The shell prints the process id of its background sleep and then waits for it, so both
        // processes are alive when the block ends.
        ChildProcess child =
            spawn_ok(with_pipes(command("/bin/sh", {"-c", "sleep 300 & echo $!; wait"}), false, true, false));
        child_pid = child.id();
        UniqueFd output = child.take_output();
        std::string line;
        char byte = 0;
        // Read byte by byte up to the newline, because the stream does not end while the shell and
        // sleep hold it open.
        while (::read(output.get(), &byte, 1) == 1 && byte != '\n') {
            line.push_back(byte);
        }
        grandchild_pid = std::stoi(line);
        auto running = child.try_wait();
        ASSERT_TRUE(running.has_value());
        EXPECT_FALSE(running->has_value());
    }
    // Reaped: no such process any more, not even a zombie of ours.
    EXPECT_EQ(::kill(child_pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // The grandchild is not this process's own child, so it cannot be waited for directly and may
    // disappear a little later than the child.
    EXPECT_TRUE(testing::process_ends(grandchild_pid));
}

TEST(ChildProcess, KillEndsARunningChild) {
    ChildProcess child = spawn_ok(command("/bin/sleep", {"300"}));
    child.kill();
    EXPECT_EQ(child.wait()->signal, SIGKILL);
    child.kill();  // once reaped, nothing is signalled
}

}  // namespace
}  // namespace quorvale::platform
