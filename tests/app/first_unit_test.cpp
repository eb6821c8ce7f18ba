// How soon a recording's first audio is safe on the disk: the encoder does not wait for a batch of
// buffers before its first unit, so a program killed in the first fraction of a second keeps what it had.

#include <gtest/gtest.h>

#include "app/recording_fixture.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "support/m4a_files.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;

using FirstUnit = testing::RecordingFixture;

// The access units the journal of the running recording names; 0 before it has any.
std::size_t journaled_units(const fs::path& folder) {
    const auto journal = audio::encoder::journal_path(folder / "audio.m4a.partial");
    std::error_code error;
    if (!fs::exists(journal, error)) {
        return 0;
    }
    const auto read = audio::encoder::parse_journal(testing::file_bytes(journal));
    return read ? read->unit_sizes.size() : 0;
}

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
    EXPECT_TRUE(eventually([&] { return journaled_units(folder) > 0; }))
        << "no unit of the first 100 ms reached the journal";
    ASSERT_TRUE(core->stop_recording());
}

}  // namespace
}  // namespace quorvale::app
