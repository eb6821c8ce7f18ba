// Recordings on a disk that fills up: a small file system mounted over the library.

#include <gtest/gtest.h>

#include "app/library_operations.hpp"
#include "app/recording_fixture.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "storage/m4a_duration.hpp"
#include "support/small_file_system.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;

class DiskFull : public testing::RecordingFixture {
protected:
    std::optional<records::RecordingEntry> entry_of(AppCore& core, const fs::path& folder) {
        auto entries = list_recordings(core, "Inbox");
        if (!entries) {
            ADD_FAILURE() << entries.error().text_form();
            return std::nullopt;
        }
        for (auto& entry : *entries) {
            if (entry.path == folder) {
                return entry;
            }
        }
        return std::nullopt;
    }
};

TEST_F(DiskFull, ARecordingStoppedByAFullDiskSaysSoIsShownStoppedAndIsCompletedOnceThereIsRoom) {
    testing::SmallFileSystem disk(dir / "Documents", 160 * 1024);
    if (disk.problem()) {
        GTEST_SKIP() << *disk.problem();
    }
    fs::create_directories(root());
    // What is removed later to make room.
    testing::write_file(root() / "filler", std::string(64 * 1024, 'x'));
    auto core = make_recording_core();
    ASSERT_TRUE(core->start_recording());
    const fs::path folder =
        core->with_recording_slot([](const audio::RecordingSlot& slot) { return slot->folder; });
    ASSERT_TRUE(eventually([&] {
        if (!core->recording_status().recording) {
            return true;
        }
        speak();
        return false;
    })) << "the recording never stopped";

    // The start told that there is no system audio; the end tells what happened.
    std::string told;
    ASSERT_TRUE(eventually([&] {
        for (const auto& each : shell->events_named("app-error")) {
            if (error_message(each.payload).starts_with("The disk is full")) {
                told = error_message(each.payload);
            }
        }
        return !told.empty();
    }));
    EXPECT_TRUE(told.starts_with("The disk is full: the recording stopped at ") &&
                told.ends_with(" s and was kept"))
        << told;
    const fs::path partial = folder / "audio.m4a.partial";
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(audio::encoder::journal_path(partial)));

    // Listed as a recording that stopped, not as one still running.
    const auto stopped = entry_of(*core, folder);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->stage, records::PipelineStage::failed);
    EXPECT_EQ(stopped->errorCode, "io_error");
    EXPECT_TRUE(stopped->errorMessage &&
                stopped->errorMessage->starts_with("The recording stopped and was kept"))
        << stopped->errorMessage.value_or("no message");

    // With room again, the next listing completes it and offers to process it.
    fs::remove(root() / "filler");
    const auto completed = entry_of(*core, folder);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->stage, records::PipelineStage::failed);
    EXPECT_EQ(completed->errorCode, "pipeline_interrupted");
    const auto times = storage::m4a_duration(folder / "audio.m4a");
    ASSERT_TRUE(times);
    EXPECT_GT(times->duration_ms, 1000u);
    EXPECT_FALSE(fs::exists(partial));
    std::printf("%s; %llu ms of audio kept\n", told.c_str(),
                static_cast<unsigned long long>(times->duration_ms));
}

}  // namespace
}  // namespace quorvale::app
