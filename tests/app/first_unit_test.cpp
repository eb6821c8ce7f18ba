// How soon a recording's first audio is safe on the disk: the encoder does not wait for a batch of
// buffers before its first unit, so a program killed in the first fraction of a second keeps what it had.

#include <gtest/gtest.h>

#include "app/recording_fixture.hpp"
#include "support/journaled_units.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;

using FirstUnit = testing::RecordingFixture;

TEST_F(FirstUnit, TheFirstTenthOfASecondIsOnTheDiskWithItsRecordWhileTheRecordingRuns) {
    auto core = make_recording_core();
    ASSERT_TRUE(core->start_recording());
    const fs::path folder =
        core->with_recording_slot([](const audio::RecordingSlot& slot) { return slot->folder; });
    // Two buffers of 50 ms, as a sound server may hand them over at the start, and nothing after them.
    const auto mic = mics.latest();
    ASSERT_TRUE(mic);
    for (int buffer = 0; buffer < 2; ++buffer) {
        ASSERT_TRUE(mic->push(testing::sine(440, 0.5, 48000, 2400)));
    }
    EXPECT_TRUE(eventually([&] { return testing::journaled_units(folder / "audio.m4a.partial") > 0; }))
        << "no unit of the first 100 ms reached the journal";
    ASSERT_TRUE(core->stop_recording());
}

}  // namespace
}  // namespace quorvale::app
