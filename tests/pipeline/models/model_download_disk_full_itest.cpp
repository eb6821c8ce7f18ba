/*
 * Downloads a model that can't fit into a tiny file system and checks that the failure is reported
 * as a full disk, with no part file left. The work runs in a forked child, which mounts the file
 * system in its own mount namespace and so leaves the test process untouched. The body comes from
 * memory, without a network. The child sends its outcome as text through a pipe and its verdict as
 * an exit code; the parent reads both and passes, fails or skips.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "base/model_download_reason.hpp"
#include "pipeline/models/model_download.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

namespace fs = std::filesystem;

// A body of zeros of the given size, in pieces.
class Zeros : public net::HttpBodyReader {
public:
    explicit Zeros(std::uint64_t left) : left_(left) {}
    std::expected<std::size_t, net::TransportError> read(std::span<char> buffer) override {
        // The smaller of what is left and what the buffer holds. Once nothing is left this is
        // zero, which ends the body.
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer.size()));
        std::memset(buffer.data(), 0, taken);
        left_ -= taken;
        return taken;
    }

private:
    std::uint64_t left_;
};

class ZerosClient : public net::HttpClient {
public:
    explicit ZerosClient(std::uint64_t size) : size_(size) {}
    std::expected<net::HttpStream, net::TransportError> get(std::string_view) override {
        return net::HttpStream{200, size_, std::make_unique<Zeros>(size_), std::nullopt};
    }

private:
    std::uint64_t size_;
};

constexpr int child_passed = 0;
constexpr int child_failed = 1;
// A value of its own, so that missing privileges lead to a skip and not to a failure.
constexpr int child_cannot_mount = 2;

// In a mount namespace of its own, so the small file system vanishes with the child whatever happens.
int download_into_small_file_system(const fs::path& mount_point, int report) {
    // The mounts are made private first, because a shared root would pass the tmpfs on to the
    // namespace it came from.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0) {
        return child_cannot_mount;
    }
    // The file is 4 MiB, or 4,194,304 bytes, against 262,144 bytes of space: sixteen times too
    // large.
    ModelStore store(mount_point / "models", {{"https://models.test/models/big.bin", std::string(64, '0'),
                                               "big.bin", 4 * 1024 * 1024}});
    ZerosClient client(4 * 1024 * 1024);
    auto result = download_model(store, client, {});
    std::string outcome = result.has_value() ? "succeeded" : result.error().text_form();
    // symlink_status doesn't follow links, so even a dangling link would count as left over.
    const bool part_left = fs::exists(fs::symlink_status(mount_point / "models" / ".big.bin.part"));
    if (part_left) {
        outcome += " (part file left)";
    }
    (void)!::write(report, outcome.data(), outcome.size());
    const bool passed = !result.has_value() &&
                        result.error() == base::model_download_failed(base::ModelDownloadReason::DiskFull) &&
                        !part_left;
    return passed ? child_passed : child_failed;
}

TEST(ModelDownloadDiskFull, AFullFileSystemFailsWithDiskFullAndLeavesNoPartFile) {
    testing::TempDir dir;
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs neither the destructor of dir, which belongs to
    // the parent, nor the rest of the test program.
    if (child == 0) {
        ::close(report[0]);
        ::_exit(download_into_small_file_system(dir.path(), report[1]));
    }
    ::close(report[1]);
    std::string outcome;
    char buffer[512];
    // Ends when the last write end of the pipe is closed. The parent has closed its own copy
    // above; otherwise this read would wait forever.
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof(buffer))) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    // Comes after the pipe is drained, so the child can't be stuck writing while the parent waits
    // for it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == child_cannot_mount) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root in a mount namespace)";
    }
    EXPECT_EQ(WEXITSTATUS(status), child_passed) << outcome;
    // Compares the whole text as well, so a change of the message shown to the user is noticed.
    EXPECT_EQ(outcome,
              "model_download_failed: There isn't enough free disk space for the model. Free up some "
              "space and try again");
}

}  // namespace
}  // namespace quorvale::pipeline
