/*
 * Checks that a buffered file sink leaves the same bytes on disk as an in-memory sink given the
 * same appends and patches. Each parameterised case runs its steps through both sinks, compares
 * their positions after every step, then flushes and compares the contents. Separate tests cover
 * refused patches, a device that reports itself full, and a symbolic link as the target path.
 */
#include "audio/mp4/file_sink.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorvale::audio::mp4 {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes run_of(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast wraps modulo 256, so any start value and length give defined bytes; run_of(4,
        // 200) is 200, 201, 202, 203.
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// An append, or with `at` a patch over bytes already written.
struct Step {
    std::optional<std::uint64_t> at;
    Bytes bytes;
};

struct SequenceCase {
    const char* name;
    std::size_t buffer_size;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a raw
// dump of the struct.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class FileSinkSequence : public ::testing::TestWithParam<SequenceCase> {};

// The file ends up with the bytes a memory sink holds after the same steps.
TEST_P(FileSinkSequence, WritesWhatAMemorySinkHolds) {
    testing::TempDir dir;
    const auto path = dir / "out.bin";
    auto file = BufferedFileSink::create(path, GetParam().buffer_size);
    ASSERT_TRUE(file) << file.error().diagnostic();
    MemorySink memory;
    for (const Step& step : GetParam().steps) {
        const auto done = step.at ? (*file)->write_at(*step.at, step.bytes) : (*file)->write(step.bytes);
        ASSERT_TRUE(done) << done.error().diagnostic();
        ASSERT_TRUE(step.at ? memory.write_at(*step.at, step.bytes) : memory.write(step.bytes));
        EXPECT_EQ((*file)->position(), memory.position());
    }
    // Bytes may still sit in the buffer, so the file is complete only after the flush.
    ASSERT_TRUE((*file)->flush());
    const std::string written = testing::read_file(path);
    EXPECT_EQ(Bytes(written.begin(), written.end()), memory.bytes());
}

// In the third case the patch at 18 covers offsets 18 to 21, so it straddles the first 20 bytes
// and the 4 appended after them. The case names become part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSinkSequence,
    ::testing::Values(
        SequenceCase{"SmallAppendsAndAPatchInsideTheBuffer",
                     16,
                     {{{}, run_of(5, 0)}, {{}, run_of(5, 10)}, {{}, run_of(5, 20)}, {2, run_of(3, 100)}}},
        SequenceCase{"AppendLargerThanTheBufferAfterBufferedBytes",
                     16,
                     {{{}, run_of(5, 0)}, {{}, run_of(40, 10)}, {{}, run_of(3, 60)}}},
        SequenceCase{"PatchesOverWrittenAndBufferedBytes",
                     16,
                     {{{}, run_of(20, 0)},
                      {{}, run_of(4, 30)},
                      {0, run_of(8, 100)},
                      {18, run_of(4, 200)},
                      {{}, run_of(6, 40)},
                      {29, run_of(1, 250)}}},
        SequenceCase{
            "ZeroBufferSizeStillWrites", 0, {{{}, run_of(3, 0)}, {{}, run_of(1, 9)}, {1, run_of(2, 50)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileSink, RefusesAPatchPastTheEndAndGoesOn) {
    testing::TempDir dir;
    auto file = BufferedFileSink::create(dir / "out.bin");
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->write(run_of(10, 0)));
    const base::AppError refused = base::app_error_from_io(base::IoErrorKind::InvalidInput);
    // Ten bytes exist and 8 + 3 = 11, so this patch starts inside them but ends one byte too far.
    EXPECT_EQ((*file)->write_at(8, run_of(3, 0)).error(), refused);
    // Even an empty patch is refused when it starts past the end.
    EXPECT_EQ((*file)->write_at(11, {}).error(), refused);
    // A refused patch must not put the sink into a failed state: 10 + 2 bytes give the 12 expected
    // below.
    EXPECT_TRUE((*file)->write(run_of(2, 10)));
    EXPECT_TRUE((*file)->flush());
    EXPECT_EQ(testing::read_file(dir / "out.bin").size(), 12U);
}

TEST(FileSink, AFullDiskFailsEveryLaterCall) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not there";
    }
    auto file = BufferedFileSink::create("/dev/full", 16);
    ASSERT_TRUE(file) << file.error().diagnostic();
    const base::AppError full = base::app_error_from_errno(ENOSPC);
    ASSERT_TRUE((*file)->write(run_of(4, 0))) << "buffered, not yet written";
    // 40 bytes cannot fit in the 16-byte buffer, so this call has to reach the device, where
    // writing fails with ENOSPC.
    EXPECT_EQ((*file)->write(run_of(40, 0)).error(), full);
    // One byte would fit in an empty buffer, yet the first error must come back again.
    EXPECT_EQ((*file)->write(run_of(1, 0)).error(), full);
    EXPECT_EQ((*file)->write_at(0, run_of(1, 0)).error(), full);
    EXPECT_EQ((*file)->flush().error(), full);
}

TEST(FileSink, NeverWritesThroughALink) {
    testing::TempDir dir;
    testing::write_file(dir / "target", "kept");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    // Besides the failure itself, the unchanged content below shows that the target was not
    // truncated on the way.
    EXPECT_FALSE(BufferedFileSink::create(dir / "link"));
    EXPECT_EQ(testing::read_file(dir / "target"), "kept");
}

}  // namespace
}  // namespace quorvale::audio::mp4
