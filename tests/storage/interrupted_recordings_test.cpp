#include "storage/interrupted_recordings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/decode.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/recording_list.hpp"
#include "support/m4a_files.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using audio::encoder::journal_path;

class InterruptedRecordings : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder_); }

    fs::path partial() const { return folder_ / "audio.m4a.partial"; }
    fs::path journal() const { return journal_path(partial()); }
    fs::path final_file() const { return folder_ / "audio.m4a"; }

    // A recording whose program ended after `seconds` of audio: the writer goes without finish(), as a
    // killed process leaves it (what its buffer held reaches the file).
    void crash_after(int seconds, records::RecordingType kind = records::RecordingType::prompt) {
        auto writer = audio::encoder::AacM4aWriter::open(partial(), 48000);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->keep_journal(kind));
        ASSERT_TRUE((*writer)->push(input(seconds)));
    }

    static std::vector<float> input(int seconds) { return testing::sine(440, 0.5, 48000, seconds * 48000); }

    // The files of the folder, to tell that nothing was touched.
    std::vector<std::pair<std::string, std::string>> contents() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& name : testing::names_in(folder_)) {
            files.emplace_back(name, testing::read_file(folder_ / name));
        }
        return files;
    }

    testing::TempDir root_;
    fs::path folder_ = root_ / "Project" / "20250101-0930";
};

TEST_F(InterruptedRecordings, ACrashedRecordingIsCompletedFromItsJournal) {
    crash_after(5);
    const auto journaled = audio::encoder::parse_journal(testing::file_bytes(journal()))->unit_sizes.size();
    ASSERT_GE(journaled, 189U);

    const auto recovered = recover_interrupted_recording(folder_);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->state, InterruptedState::completed);
    EXPECT_EQ(recovered->units, journaled);
    EXPECT_EQ(recovered->duration_ms, journaled * 1024 * 1000 / 48000);
    EXPECT_TRUE(recovered->cut_short);  // the audio after the last record
    EXPECT_EQ(testing::names_in(folder_), (std::vector<std::string>{"audio.m4a", "pipeline.json"}));

    const auto bytes = testing::file_bytes(final_file());
    EXPECT_EQ(testing::recording_format_problems(bytes, 48000), std::vector<std::string>{});
    // The units are those a normal end would have written, up to the last journaled one.
    const auto normal = testing::access_units_of(testing::encode_m4a(root_ / "normal.m4a", input(5)));
    const auto units = testing::access_units_of(bytes);
    ASSERT_EQ(units.size(), journaled);
    EXPECT_TRUE(std::equal(units.begin(), units.end(), normal.begin()));
    EXPECT_TRUE(audio::decode_m4a_to_pcm16k(bytes));

    // It shows as an interrupted recording of its kind whose pipeline can be started again.
    const auto state = read_pipeline_state(folder_);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, records::RecordingType::prompt);
    EXPECT_EQ(state->stage, records::PipelineStage::failed);
    EXPECT_EQ(state->errorCode, "pipeline_interrupted");
    EXPECT_EQ(state->errorMessage, "Processing was interrupted; Retry to finish");

    // Done once: nothing is left to recover.
    EXPECT_FALSE(recover_interrupted_recording(folder_));
}

TEST_F(InterruptedRecordings, DamagedJournalsRecoverWhatIsConsistentOrLeaveTheFiles) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& partial, const fs::path& journal)> damage;
        InterruptedState state;
        std::size_t units;  // completed: the units kept; 0 for all that the intact journal holds
    };
    const auto resize = [](const fs::path& path, std::int64_t change) {
        fs::resize_file(path,
                        static_cast<std::uintmax_t>(static_cast<std::int64_t>(fs::file_size(path)) + change));
    };
    const std::vector<Case> cases{
        {"no journal", [](auto&, auto& journal) { fs::remove(journal); }, InterruptedState::no_journal, 0},
        {"an empty journal", [&](auto&, auto& journal) { fs::resize_file(journal, 0); },
         InterruptedState::unreadable_journal, 0},
        {"a journal cut in its header", [&](auto&, auto& journal) { fs::resize_file(journal, 23); },
         InterruptedState::unreadable_journal, 0},
        {"a damaged header",
         [](auto&, auto& journal) {
             auto bytes = testing::read_file(journal);
             bytes[9] ^= 1;
             testing::write_file(journal, bytes);
         },
         InterruptedState::unreadable_journal, 0},
        {"a journal of another file",
         [](auto& partial, auto&) { testing::write_file(partial, std::string(5000, 'x')); },
         InterruptedState::unreadable_journal, 0},
        {"a journal cut mid-record", [&](auto&, auto& journal) { resize(journal, -3); },
         InterruptedState::completed, 95},
        // No unit journaled: a file of no samples would stand in for the bytes on the disk.
        {"a journal with only its header", [&](auto&, auto& journal) { fs::resize_file(journal, 24); },
         InterruptedState::nothing_recoverable, 0},
        {"a file type box shorter than the reader takes",
         [](auto& partial, auto& journal) {
             // The same media behind an 8-byte "ftyp", and a journal that agrees with it.
             const auto read = audio::encoder::parse_journal(testing::file_bytes(journal));
             const std::string bytes = testing::read_file(partial);
             const auto start = static_cast<std::size_t>(read->header.media_start);
             testing::write_file(partial, std::string("\0\0\0\x08"
                                                      "ftyp",
                                                      8) +
                                              bytes.substr(start));
             fs::remove(journal);
             auto writer = audio::encoder::JournalWriter::create(
                 journal, {read->header.kind, read->header.sample_rate, 8});
             ASSERT_TRUE(writer);
             ASSERT_TRUE(writer->append(read->unit_sizes));
         },
         InterruptedState::unreadable_journal, 0},
        {"a journal longer than the media data",
         [](auto& partial, auto& journal) {
             std::uint64_t covered = 44;
             const auto read = audio::encoder::parse_journal(testing::file_bytes(journal));
             for (std::uint16_t size : read->unit_sizes) {
                 covered += size;
             }
             fs::resize_file(partial, covered - 2000);
         },
         InterruptedState::completed, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        crash_after(5);
        const auto sizes = audio::encoder::parse_journal(testing::file_bytes(journal()))->unit_sizes;
        ASSERT_EQ(sizes.size(), 189U);
        test.damage(partial(), journal());
        auto before = contents();

        const auto recovered = recover_interrupted_recording(folder_);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(recovered->state, test.state);
        if (test.state == InterruptedState::nothing_recoverable) {
            // Shown as failed for that reason; the bytes no record places are kept.
            const auto state = read_pipeline_state(folder_);
            ASSERT_TRUE(state);
            EXPECT_EQ(state->errorCode, "audio_invalid");
            before.emplace_back("pipeline.json", testing::read_file(folder_ / "pipeline.json"));
            std::sort(before.begin(), before.end());
        }
        if (test.state != InterruptedState::completed) {
            EXPECT_EQ(contents(), before);
            continue;
        }
        const auto units = testing::access_units_of(testing::file_bytes(final_file()));
        EXPECT_EQ(testing::recording_format_problems(testing::file_bytes(final_file()), 48000),
                  std::vector<std::string>{});
        EXPECT_TRUE(recovered->cut_short);
        if (std::string(test.name) == "a journal longer than the media data") {
            // The units that lie whole in the file: 2000 bytes (some 12 units) fewer.
            EXPECT_LT(units.size(), sizes.size() - 5);
            EXPECT_GT(units.size(), sizes.size() - 40);
        } else {
            EXPECT_EQ(units.size(), test.units);
        }
        EXPECT_EQ(recovered->units, units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            ASSERT_EQ(units[i].size(), sizes[i]) << i;
        }
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_FALSE(fs::exists(partial()));
    }
}

TEST_F(InterruptedRecordings, OnlyUnfinishedAudioOfNoRunningRecordingIsTouched) {
    // A recording still being written: its journal is locked.
    {
        auto writer = audio::encoder::AacM4aWriter::open(partial(), 48000);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->keep_journal(records::RecordingType::meeting));
        ASSERT_TRUE((*writer)->push(input(3)));
        const auto before = contents();
        const auto running = recover_interrupted_recording(folder_);
        ASSERT_TRUE(running);
        EXPECT_EQ(running->state, InterruptedState::recording);
        EXPECT_EQ(interrupted_log_line(*running), std::nullopt);
        ASSERT_TRUE(scan_recordings(root_.path(), "Project"));
        EXPECT_EQ(contents(), before);
    }

    // Its state is kept where it has one; the kind comes from the journal only for a folder without.
    records::PipelineState state;
    state.version = 1;
    state.kind = records::RecordingType::brainstorm;
    state.stage = records::PipelineStage::transcribing;
    state.updatedAt = "2025-01-01 09:30:00";
    ASSERT_TRUE(write_pipeline_state(folder_, state));
    const auto recovered = recover_interrupted_recording(folder_);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->state, InterruptedState::completed);
    EXPECT_EQ(read_pipeline_state(folder_), state);

    // A folder whose "audio.m4a" exists keeps its files; a journal left beside it alone goes.
    testing::write_file(partial(), "partial");
    testing::write_file(journal(), "journal");
    EXPECT_FALSE(recover_interrupted_recording(folder_));
    EXPECT_TRUE(fs::exists(partial()));
    fs::remove(partial());
    EXPECT_FALSE(recover_interrupted_recording(folder_));
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_TRUE(fs::exists(final_file()));
}

// A stop that completed the audio but could not write its first state (a full disk) leaves the journal as
// the record of its kind: the recovery gives it the interrupted state of that kind, so that it can be
// processed again, and then lets the journal go.
TEST_F(InterruptedRecordings, ACompleteRecordingWithoutAStateGetsTheInterruptedOneOfItsJournalsKind) {
    {
        auto writer = audio::encoder::AacM4aWriter::open(partial(), 48000);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->keep_journal(records::RecordingType::brainstorm));
        ASSERT_TRUE((*writer)->push(input(1)));
        ASSERT_TRUE((*writer)->finish());
    }
    fs::rename(partial(), final_file());
    const auto audio = testing::read_file(final_file());

    const auto recovered = recover_interrupted_recording(folder_);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->state, InterruptedState::unprocessed);
    EXPECT_TRUE(interrupted_log_line(*recovered));
    const auto state = read_pipeline_state(folder_);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, records::RecordingType::brainstorm);
    EXPECT_EQ(state->stage, records::PipelineStage::failed);
    EXPECT_EQ(state->errorCode, "pipeline_interrupted");
    EXPECT_EQ(testing::names_in(folder_), (std::vector<std::string>{"audio.m4a", "pipeline.json"}));
    EXPECT_EQ(testing::read_file(final_file()), audio);
    EXPECT_FALSE(recover_interrupted_recording(folder_));
}

TEST_F(InterruptedRecordings, TheLibraryIsRecoveredAtStartAndBeforeAListing) {
    crash_after(3, records::RecordingType::meeting);
    const fs::path other = root_ / "Other" / "20250102-1000";
    fs::create_directories(other);
    testing::write_file(other / "audio.m4a.partial", "an older build's file");

    const auto found = recover_library_recordings(root_.path());
    ASSERT_EQ(found.size(), 2U);
    std::vector<std::string> lines;
    for (const auto& recording : found) {
        lines.push_back(interrupted_log_line(recording).value_or(""));
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], "interrupted recording completed: " + folder_.string() +
                            " (2026 ms of audio, the last " + "seconds lost)");
    EXPECT_EQ(lines[1],
              "interrupted recording left as it is: " + other.string() + " has no journal of its audio");
    EXPECT_EQ(testing::read_file(other / "audio.m4a.partial"), "an older build's file");

    // Another crash: the listing completes it first and shows it as interrupted.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    crash_after(3, records::RecordingType::meeting);
    const auto listed = scan_recordings(root_.path(), "Project");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_EQ((*listed)[0].durationMs, 2026U);
    EXPECT_EQ((*listed)[0].stage, records::PipelineStage::failed);
    EXPECT_EQ((*listed)[0].errorCode, "pipeline_interrupted");
}

TEST_F(InterruptedRecordings, ARecordingThatSavedNoAudioIsShownAsFailedAndCanBeThrownAway) {
    // Killed before its first unit: the journal has its header, the file nothing of the writer's buffer.
    {
        auto writer = audio::encoder::AacM4aWriter::open(partial(), 48000);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->keep_journal(records::RecordingType::meeting));
    }
    fs::resize_file(partial(), 0);
    ASSERT_EQ(fs::file_size(journal()), 24U);

    const auto recovered = recover_interrupted_recording(folder_);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->state, InterruptedState::nothing_recoverable);
    EXPECT_EQ(interrupted_log_line(*recovered),
              "interrupted recording marked as failed: " + folder_.string() +
                  " ended before any of its audio was saved");
    // The empty files go; the folder shows as failed with the reason, once.
    EXPECT_EQ(testing::names_in(folder_), std::vector<std::string>{"pipeline.json"});
    EXPECT_FALSE(recover_interrupted_recording(folder_));
    const auto listed = scan_recordings(root_.path(), "Project");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_EQ((*listed)[0].stage, records::PipelineStage::failed);
    EXPECT_EQ((*listed)[0].errorCode, "audio_invalid");
    EXPECT_EQ((*listed)[0].errorMessage,
              "The recording could not be read: it ended before any of its audio was saved, so there is "
              "nothing to recover");
    EXPECT_EQ((*listed)[0].kind, records::RecordingType::meeting);
}

TEST_F(InterruptedRecordings, TheFirstUnitIsJournaledAtOnceAndNoUnitOnTheDiskGoesUnrecorded) {
    auto writer = audio::encoder::AacM4aWriter::open(partial(), 48000);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->keep_journal(records::RecordingType::meeting));
    const auto tone = input(12);
    for (std::size_t at = 0; at < tone.size(); at += 480) {
        ASSERT_TRUE((*writer)->push(std::span(tone).subspan(at, 480)));
        const auto units = (*writer)->access_units_written();
        if (units == 0) {
            continue;
        }
        const auto journal_bytes = testing::file_bytes(journal());
        const auto read = audio::encoder::parse_journal(journal_bytes);
        ASSERT_TRUE(read);
        ASSERT_FALSE(read->unit_sizes.empty()) << "no record after the first unit";
        // Whatever of the file reached the disk lies within the units that the journal names.
        std::uint64_t covered = read->header.media_start + 16;
        for (std::uint16_t size : read->unit_sizes) {
            covered += size;
        }
        ASSERT_LE(fs::file_size(partial()), covered) << "at unit " << units;
    }
}

}  // namespace
}  // namespace quorvale::storage
