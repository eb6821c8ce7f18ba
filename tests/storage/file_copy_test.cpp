#include "storage/file_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

// Bytes that differ from place to place, so that a range copied from the wrong offset shows.
std::string numbered_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    return bytes;
}

TEST(CopyFileBytes, CopiesTheRangeBetweenOffsetsOnTheSameAndAnotherFileSystem) {
    testing::TempDir dir;
    // 2.5 MiB: more than one pass of the buffer when the kernel refuses.
    const std::string source_bytes = numbered_bytes((std::size_t{5} << 20) / 2);
    std::vector<std::filesystem::path> sources{dir / "source"};
    // tmpfs under another file system's target: the kernel does not copy across them.
    if (std::filesystem::is_directory("/dev/shm")) {
        sources.push_back("/dev/shm/quorvale-copy-test-" + std::to_string(::getpid()));
    }
    for (const auto& source : sources) {
        SCOPED_TRACE(source.string());
        testing::write_file(source, source_bytes);
        const std::string target_bytes(source_bytes.size(), '-');
        testing::write_file(dir / "target", target_bytes);
        platform::UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        platform::UniqueFd to(::open((dir / "target").c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(from && to);

        const std::uint64_t length = source_bytes.size() - 1000;
        ASSERT_TRUE(copy_file_bytes(from.get(), 999, to.get(), 17, length));
        EXPECT_TRUE(copy_file_bytes(from.get(), 0, to.get(), 0, 0));
        std::string expected = target_bytes;
        expected.replace(17, length, source_bytes, 999, length);
        EXPECT_TRUE(testing::read_file(dir / "target") == expected);
        // The descriptors' own offsets stay where they were.
        EXPECT_EQ(::lseek(from.get(), 0, SEEK_CUR), 0);
        EXPECT_EQ(::lseek(to.get(), 0, SEEK_CUR), 0);

        // A range that runs past the source's end.
        EXPECT_EQ(copy_file_bytes(from.get(), source_bytes.size() - 10, to.get(), 0, 20).error(),
                  base::app_error_from_io(base::IoErrorKind::UnexpectedEof));
        std::filesystem::remove(source);
    }
}

}  // namespace
}  // namespace quorvale::storage
