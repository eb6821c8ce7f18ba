/*
 * Checks the path from float samples to a finished M4A file. Samples become 16-bit values, are
 * gathered into blocks of 1024, encoded, and written through a byte sink; finish flushes the
 * encoder and adds the movie box that makes the file readable. The tests read the result back with
 * mp4::read_movie, which is why a writer dropped early shows up as an unreadable file. A sink with
 * a switchable failure stands in for the disk to show what survives a failed write.
 */
#include "audio/encoder/aac_m4a_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include "audio/mp4/reader.hpp"
#include "support/m4a_files.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio::encoder {
namespace {

using base::AppError;

// The number of access units of the file's track, or none when it is not a readable file.
std::optional<std::uint32_t> access_units(std::span<const std::uint8_t> bytes) {
    auto movie = mp4::read_movie(bytes);
    if (!movie || movie->tracks.size() != 1) {
        return std::nullopt;
    }
    // A failed count becomes an empty optional, which equals no number, so the comparisons in the
    // tests fail instead of reading a bad value.
    auto count = movie->tracks[0].sample_count();
    return count ? std::optional(*count) : std::nullopt;
}

TEST(PcmConversion, ClampsScalesAndRoundsHalvesAwayFromZero) {
    const float inf = std::numeric_limits<float>::infinity();
    // The scale is 32767 on both sides: 0.5 gives 16383.5, which rounds to 16384, and -0.5 mirrors
    // it. Even -2 and minus infinity stop at -32767, so -32768 does not appear, and NaN becomes
    // silence.
    const std::vector<std::pair<float, std::int16_t>> cases{
        {1.0F, 32767},  {-1.0F, -32767}, {0.5F, 16384},        {-0.5F, -16384},
        {2.0F, 32767},  {-2.0F, -32767}, {std::nanf(""), 0},   {inf, 32767},
        {-inf, -32767}, {0.0F, 0},       {1.0F / 32767.0F, 1},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(to_pcm16(input), expected) << input;
    }
}

TEST(PcmConversion, ABufferConvertsAsEachSampleAlone) {
    // The table's values, the two sides of every 64th rounding boundary and of full scale, zeros of both
    // signs, tiny numbers, infinities and NaNs of both signs, and a sweep over the bit patterns of all
    // floats.
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float signalling = std::numeric_limits<float>::signaling_NaN();
    std::vector<float> inputs{std::nanf(""), -std::nanf(""), signalling, inf,     -inf, -0.0F,
                              0.0F,          tiny,           -tiny,      -1e-30F, 1.0F, -1.0F};
    for (int step = -32768; step <= 32768; step += 64) {
        // Halfway between two 16-bit results, where the smallest change of the input can change
        // the output. Step 0 gives 0.5 / 32767, between 0 and 1; the last step lies just above
        // full scale.
        const float boundary = (static_cast<float>(step) + 0.5F) / 32767.0F;
        inputs.insert(inputs.end(),
                      {std::nextafter(boundary, -2.0F), boundary, std::nextafter(boundary, 2.0F)});
    }
    // The counter has 64 bits because a 32-bit one could never reach the limit of 2^32. The odd
    // stride changes the low bits as well as the high ones and yields about 65,550 floats.
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65521) {
        inputs.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    }
    // Each value at every lane of a step and in the tail behind the last whole step.
    for (std::size_t offset = 0; offset < 8; ++offset) {
        const auto shifted = std::span<const float>(inputs).subspan(offset);
        std::vector<std::int16_t> converted(shifted.size());
        to_pcm16_block(shifted, converted.data());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < shifted.size(); ++i) {
            // The single-sample conversion is the reference. Every difference is counted, but only
            // the first five are printed, so a broken block conversion does not flood the log.
            if (converted[i] != to_pcm16(shifted[i]) && ++differing <= 5) {
                ADD_FAILURE() << "offset " << offset << ", sample " << shifted[i] << ": " << converted[i]
                              << " instead of " << to_pcm16(shifted[i]);
            }
        }
        EXPECT_EQ(differing, 0U) << "offset " << offset;
    }
}

TEST(PcmConversion, EverySixteenBitValueComesBackExactlyAtEveryLane) {
    std::vector<std::int16_t> values;
    // The counter is an int because a 16-bit one could not pass 32767 to end the loop.
    for (int value = -32768; value <= 32767; ++value) {
        values.push_back(static_cast<std::int16_t>(value));
    }
    // This direction divides by 32768, while to_pcm16 multiplies by 32767. The two are therefore
    // not exact inverses: -32768 becomes -1.0, which to_pcm16 turns into -32767.
    EXPECT_EQ(from_pcm16(std::int16_t{-32768}), -1.0F);
    EXPECT_EQ(from_pcm16(std::int16_t{16384}), 0.5F);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        const auto shifted = std::span<const std::int16_t>(values).subspan(offset);
        std::vector<float> converted(shifted.size());
        from_pcm16_block(shifted, converted.data());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < shifted.size(); ++i) {
            // Exact: the value times 32768 gives the integer back.
            differing += converted[i] * 32768.0F != static_cast<float>(shifted[i]) ? 1 : 0;
        }
        EXPECT_EQ(differing, 0U) << "offset " << offset;
    }
}

TEST(AacM4aWriter, RefusesAnUnsupportedRateBeforeCreatingTheFile) {
    testing::TempDir dir;
    const auto path = dir / "audio.m4a.partial";
    auto writer = aac_writer_open(path, 50000, 1);
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error(), AppError(AppError::Kind::Encoder, "unsupported sample rate 50000"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AacM4aWriter, EncodesWholeBlocksAndKeepsTheRestPending) {
    testing::TempDir dir;
    auto writer = AacM4aWriter::open(dir / "a.m4a", 48000);
    ASSERT_TRUE(writer);
    const std::vector<float> samples(3000, 0.25F);
    // One sample short of a block of 1024, so nothing may be encoded until the next push completes
    // it.
    ASSERT_TRUE((*writer)->push(std::span(samples).first(1023)));
    EXPECT_EQ((*writer)->blocks_encoded(), 0U);
    EXPECT_EQ((*writer)->pending_samples(), 1023U);
    ASSERT_TRUE((*writer)->push(std::span(samples).first(1)));
    EXPECT_EQ((*writer)->blocks_encoded(), 1U);
    EXPECT_EQ((*writer)->pending_samples(), 0U);
    // 3000 samples are two blocks of 1024 and 952 left over, which brings the blocks to three.
    ASSERT_TRUE((*writer)->push(samples));
    EXPECT_EQ((*writer)->blocks_encoded(), 3U);
    EXPECT_EQ((*writer)->pending_samples(), 952U);
    // Counts the samples pushed, 1023 + 1 + 3000, without the padding of the last block.
    EXPECT_EQ((*writer)->finish(), 4024U);
}

TEST(AacM4aWriter, FinishPadsAddsTwoSilentBlocksDrainsAndCountsOnlyPushedSamples) {
    struct Case {
        std::size_t pushed;
        std::uint32_t rate;
    };
    for (const Case& test :
         {Case{2500, 48000}, Case{0, 48000}, Case{5000, 44100}, Case{1024, 16000}, Case{300, 8000}}) {
        SCOPED_TRACE(test.pushed);
        testing::TempDir dir;
        const auto path = dir / "a.m4a";
        auto writer = AacM4aWriter::open(path, test.rate);
        ASSERT_TRUE(writer);
        const auto input = testing::sine(500, 0.5, test.rate, test.pushed);
        ASSERT_TRUE((*writer)->push(input));
        EXPECT_EQ((*writer)->finish(), test.pushed);
        // The division rounds up to whole blocks, then the two silent ones are added. 2500 samples
        // give 3 + 2 = 5 blocks and 6 access units; no samples still give 2 blocks and 3 units.
        const std::uint64_t blocks = (test.pushed + 1023) / 1024 + 2;
        EXPECT_EQ((*writer)->blocks_encoded(), blocks);
        // The codec's priming adds one access unit, which the drain hands out.
        EXPECT_EQ(access_units(testing::file_bytes(path)), blocks + 1);
    }
}

TEST(AacM4aWriter, WriterDroppedWithoutFinishLeavesNoMovieBox) {
    testing::TempDir dir;
    const auto path = dir / "a.m4a";
    {
        // The inner scope destroys the writer before the file is read.
        auto writer = AacM4aWriter::open(path, 48000);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->push(testing::sine(440, 0.5, 48000, 48000)));
    }
    const auto bytes = testing::file_bytes(path);
    ASSERT_GT(bytes.size(), 44U);
    // A box starts with a four-byte size followed by its type. The ftyp type is therefore at byte
    // 4, and the mdat type at 32 belongs to a box starting at 28.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 12), "ftypM4A ");
    EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 36), "mdat");
    EXPECT_FALSE(mp4::read_movie(bytes));
}

// A memory sink whose writes can be made to fail, as a full disk would. Its bytes outlive it.
struct Disk {
    bool full = false;
    std::vector<std::uint8_t> bytes;
};

// Holds only a reference, so the Disk must outlive the writer that owns this sink. The tests
// declare the Disk first, which destroys it last.
class FlakySink final : public mp4::ByteSink {
public:
    explicit FlakySink(Disk& disk) : disk_(disk) {}
    base::Status write(std::span<const std::uint8_t> bytes) override {
        // Checked before anything is stored, so a refused write leaves no partial bytes behind.
        if (disk_.full) {
            return base::fail(base::app_error_from_errno(ENOSPC));
        }
        disk_.bytes.insert(disk_.bytes.end(), bytes.begin(), bytes.end());
        return {};
    }
    base::Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (disk_.full) {
            return base::fail(base::app_error_from_errno(ENOSPC));
        }
        // Replaces bytes already written and never grows the vector: offset plus length must stay
        // within its size. The position, which is that size, does not move.
        std::copy(bytes.begin(), bytes.end(), disk_.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return {};
    }
    base::Status flush() override { return {}; }
    std::uint64_t position() const override { return disk_.bytes.size(); }

private:
    Disk& disk_;
};

TEST(AacM4aWriter, FailedPushKeepsWhatWasWrittenBeforeInAReadableFile) {
    Disk disk;
    auto writer = AacM4aWriter::open_on(std::make_unique<FlakySink>(disk), 48000);
    ASSERT_TRUE(writer);
    const auto second = testing::sine(440, 0.5, 48000, 48000);
    ASSERT_TRUE((*writer)->push(second));
    const auto written = (*writer)->access_units_written();
    // One second is 48000 / 1024 = 46 whole blocks, so 40 leaves room for units the encoder still
    // holds back.
    EXPECT_GT(written, 40U);

    disk.full = true;
    const auto pushed = (*writer)->push(second);
    ASSERT_FALSE(pushed);
    // A full disk keeps its kind, for the recording to say what happened.
    EXPECT_EQ(pushed.error(), AppError(base::IoErrorKind::StorageFull));
    // With the disk still full, a further push has to fail too.
    EXPECT_FALSE((*writer)->push(second));

    // The disk has room again: the file ends with the access units written before the failure.
    disk.full = false;
    // Samples count as pushed even when their push failed, hence three seconds here, although the
    // file below holds only the units of the first.
    EXPECT_EQ((*writer)->finish(), 3U * 48000U);
    EXPECT_EQ(access_units(disk.bytes), written);
}

TEST(AacM4aWriter, FinishFailsWhenTheMovieBoxCannotBeWritten) {
    Disk disk;
    auto writer = AacM4aWriter::open_on(std::make_unique<FlakySink>(disk), 48000);
    ASSERT_TRUE(writer);
    // 100 samples do not fill a block, so this push succeeds without encoding and finish is left
    // to meet the full disk.
    ASSERT_TRUE((*writer)->push(std::vector<float>(100, 0.1F)));
    disk.full = true;
    const auto finished = (*writer)->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().io_kind(), base::IoErrorKind::StorageFull);
    // A failed finish must not turn into a success when it is called again.
    EXPECT_FALSE((*writer)->finish());
}

}  // namespace
}  // namespace quorvale::audio::encoder
