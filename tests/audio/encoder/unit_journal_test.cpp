#include "audio/encoder/unit_journal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/mp4/reader.hpp"
#include "base/fd_io.hpp"
#include "support/m4a_files.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio::encoder {
namespace {

using base::AppError;

const JournalHeader header{records::RecordingType::prompt, 44100, 28};

std::vector<std::uint8_t> journal_bytes(const std::filesystem::path& path) {
    return testing::file_bytes(path);
}

TEST(UnitJournal, ReadsBackWhatWasAppended) {
    testing::TempDir dir;
    const auto path = dir / "audio.m4a.partial.sizes";
    {
        auto journal = JournalWriter::create(path, header);
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->append(std::vector<std::uint16_t>{1, 2, 65535}));
        ASSERT_TRUE(journal->append({}));
        ASSERT_TRUE(journal->append(std::vector<std::uint16_t>{300}));
    }
    const auto read = parse_journal(journal_bytes(path));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header, header);
    EXPECT_EQ(read->unit_sizes, (std::vector<std::uint16_t>{1, 2, 65535, 300}));
    EXPECT_FALSE(read->damaged_tail);
    EXPECT_EQ(journal_path(dir / "audio.m4a.partial"), path);
}

TEST(UnitJournal, AJournalCutOrDamagedAnywhereGivesWhatReadsWhole) {
    testing::TempDir dir;
    const auto path = dir / "j";
    {
        auto journal = JournalWriter::create(path, header);
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->append(std::vector<std::uint16_t>{10, 20}));
        ASSERT_TRUE(journal->append(std::vector<std::uint16_t>{30, 40, 50}));
    }
    const auto whole = journal_bytes(path);
    const std::size_t header_size = 24, first = header_size + 4 + 4 + 4;
    ASSERT_EQ(whole.size(), first + 4 + 6 + 4);
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        const auto read = parse_journal(std::span(whole).first(size));
        if (size < header_size) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read);
        const std::size_t units = size == whole.size() ? 5 : size >= first ? 2 : 0;
        EXPECT_EQ(read->unit_sizes.size(), units);
        EXPECT_EQ(read->damaged_tail, size != whole.size() && size != first && size != header_size);
    }
    // A changed byte in the header refuses the journal; in a record it ends the journal before it.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        SCOPED_TRACE(at);
        auto damaged = whole;
        damaged[at] ^= 0x40;
        const auto read = parse_journal(damaged);
        if (at < header_size) {
            EXPECT_FALSE(read);
        } else {
            ASSERT_TRUE(read);
            EXPECT_TRUE(read->damaged_tail);
            EXPECT_EQ(read->unit_sizes.size(), at < first ? 0U : 2U);
        }
    }
    // Zeros where the file system lost the last write.
    auto zeroed = whole;
    zeroed.resize(whole.size() + 64, 0);
    EXPECT_EQ(parse_journal(zeroed)->unit_sizes.size(), 5U);
}

TEST(UnitJournal, TheWritersLockTellsARunningRecording) {
    testing::TempDir dir;
    const auto path = dir / "j";
    {
        auto journal = JournalWriter::create(path, header);
        ASSERT_TRUE(journal);
        auto locked = lock_idle_journal(path);
        ASSERT_TRUE(locked);
        EXPECT_FALSE(*locked);
    }
    auto locked = lock_idle_journal(path);
    ASSERT_TRUE(locked);
    ASSERT_TRUE(*locked);
    // A second taker finds it held.
    auto again = lock_idle_journal(path);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(lock_idle_journal(dir / "missing").error(),
              base::app_error_from_io(base::IoErrorKind::NotFound));
    std::filesystem::create_symlink(path, dir / "link");
    EXPECT_FALSE(lock_idle_journal(dir / "link"));
    EXPECT_FALSE(JournalWriter::create(dir / "link", header));
}

// A journal found unlocked is never one still being made: its writer locks it before its name appears.
TEST(UnitJournal, AJournalTakenWhileItsWriterStartsIsAlwaysWhole) {
    testing::TempDir dir;
    const auto path = dir / "j";
    std::atomic<bool> done{false};
    std::atomic<int> half_made{0};
    std::jthread taker([&] {
        while (!done.load()) {
            auto locked = lock_idle_journal(path);
            if (locked && *locked) {
                // Read through the locked descriptor: the name may be gone by now.
                const auto text = base::read_to_end((*locked)->get());
                const bool whole =
                    text && parse_journal(std::span(reinterpret_cast<const std::uint8_t*>(text->data()),
                                                    text->size()));
                half_made += whole ? 0 : 1;
            }
        }
    });
    // Each round makes the journal afresh, as each recording does.
    bool made = true;
    for (int round = 0; round < 2000 && made; ++round) {
        made = JournalWriter::create(path, header).has_value();
        std::filesystem::remove(path);
    }
    done = true;
    taker.join();
    EXPECT_TRUE(made);
    EXPECT_EQ(half_made.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "j.new"));
}

// A recording's writer at 48 kHz with its journal.
std::unique_ptr<AacM4aWriter> journaled_writer(const std::filesystem::path& path,
                                               records::RecordingType kind) {
    auto writer = AacM4aWriter::open(path, 48000);
    if (!writer || !(*writer)->keep_journal(kind)) {
        throw std::runtime_error("cannot open a writer with its journal");
    }
    return std::move(*writer);
}

TEST(AacM4aWriterJournal, CoversTheFirstUnitAtOnceAndTheWrittenUnitsAboutEveryTwoSeconds) {
    testing::TempDir dir;
    const auto path = dir / "audio.m4a.partial";
    auto writer = journaled_writer(path, records::RecordingType::brainstorm);
    ASSERT_TRUE(writer->keep_journal(records::RecordingType::brainstorm));  // once is enough

    const auto second = testing::sine(440, 0.5, 48000, 48000);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(writer->push(second));
        // The first unit at once, then records of two seconds (94 units at 48 kHz): at most that much is
        // not covered yet.
        const std::size_t journaled = parse_journal(journal_bytes(journal_path(path)))->unit_sizes.size();
        EXPECT_EQ(journaled % 94, 1U);
        EXPECT_LT(writer->access_units_written() - journaled, 94U);
    }
    EXPECT_GE(parse_journal(journal_bytes(journal_path(path)))->unit_sizes.size(), 189U);
    const auto before_finish = testing::file_bytes(path);
    std::uint64_t covered = 44;
    const auto covering = parse_journal(journal_bytes(journal_path(path)));
    for (std::uint16_t size : covering->unit_sizes) {
        covered += size;
    }
    // Each record is written once the audio it covers is on the disk.
    EXPECT_LE(covered, before_finish.size());

    ASSERT_TRUE(writer->finish());
    const auto journal = parse_journal(journal_bytes(journal_path(path)));
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->header, (JournalHeader{records::RecordingType::brainstorm, 48000, 28}));
    // At the end the journal holds every unit of the file.
    const auto units = testing::access_units_of(testing::file_bytes(path));
    ASSERT_EQ(journal->unit_sizes.size(), units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(journal->unit_sizes[i], units[i].size()) << i;
    }
    // Until the writer goes, the journal stays locked.
    EXPECT_FALSE(*lock_idle_journal(journal_path(path)));
    writer.reset();
    EXPECT_TRUE(*lock_idle_journal(journal_path(path)));
}

// Writes ten seconds of a tone in buffers of 10 ms, as a recording does.
void push_tone(AacM4aWriter& writer) {
    const auto tone = testing::sine(440, 0.5, 48000, 480000);
    for (std::size_t at = 0; at < tone.size(); at += 480) {
        ASSERT_TRUE(writer.push(std::span(tone).subspan(at, 480)));
    }
}

TEST(AacM4aWriterJournal, TheFinishedFileReadsItsSizesBackFromTheJournalAndIsTheSame) {
    testing::TempDir dir;
    auto plain = AacM4aWriter::open(dir / "plain.m4a", 48000);
    ASSERT_TRUE(plain);
    push_tone(**plain);
    ASSERT_TRUE((*plain)->finish());

    const auto path = dir / "audio.m4a.partial";
    auto journaled = journaled_writer(path, records::RecordingType::meeting);
    push_tone(*journaled);
    ASSERT_TRUE(journaled->finish());
    EXPECT_EQ(testing::file_bytes(path), testing::file_bytes(dir / "plain.m4a"));
}

TEST(AacM4aWriterJournal, AJournalDamagedWhileRecordingLeavesTheFileUnfinished) {
    testing::TempDir dir;
    const auto path = dir / "audio.m4a.partial";
    auto writer = journaled_writer(path, records::RecordingType::meeting);
    push_tone(*writer);
    // Cut inside the first record behind the first unit's.
    std::filesystem::resize_file(journal_path(path), 24 + 10 + 30);
    EXPECT_EQ(writer->finish().error(), AppError(AppError::Kind::Encoder, "AAC encoder failed: mux end"));
    // Nothing is patched or added, so that the file stays what the recovery of an interrupted recording
    // completes from its journal.
    const auto bytes = testing::file_bytes(path);
    ASSERT_GT(bytes.size(), 40U);
    EXPECT_EQ(bytes[31], 8);
    EXPECT_FALSE(mp4::read_movie(bytes));
}

TEST(AacM4aWriterJournal, OnlyAFileBeforeItsFirstUnitKeepsOne) {
    testing::TempDir dir;
    auto late = AacM4aWriter::open(dir / "late.m4a", 48000);
    ASSERT_TRUE(late);
    ASSERT_TRUE((*late)->push(std::vector<float>(4096, 0.1F)));
    EXPECT_EQ((*late)->keep_journal(records::RecordingType::meeting).error(),
              AppError(AppError::Kind::Encoder, "AAC encoder failed: journal"));
    EXPECT_FALSE(std::filesystem::exists(journal_path(dir / "late.m4a")));

    // Without a journal asked for, as for an import, none is written.
    testing::encode_m4a(dir / "import.m4a", std::vector<float>(48000, 0.1F));
    EXPECT_FALSE(std::filesystem::exists(journal_path(dir / "import.m4a")));
}

}  // namespace
}  // namespace quorvale::audio::encoder
