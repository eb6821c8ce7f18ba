#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/encoder/aac.hpp"
#include "audio/encoder/audio_encoder.hpp"
#include "audio/encoder/pcm16.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "audio/mp4/byte_sink.hpp"
#include "audio/mp4/writer.hpp"
#include "base/error.hpp"

namespace quorvale::audio::encoder {

// The write buffer of a recording's file: it holds the two seconds between journal records at the
// encoder's rate with room to spare, and a record follows should it ever go to the disk sooner.
inline constexpr std::size_t journal_buffer_size = 32 * 1024;

// Writes mono samples as AAC-LC access units of 1024 samples into an M4A file.
class AacM4aWriter final : public AudioEncoder {
public:
    // Fails with "unsupported sample rate {}" before anything is created, "AAC encoder failed: setup",
    // the converted error of creating the file, or "AAC encoder failed: mux start" / "mux track".
    static base::Result<std::unique_ptr<AacM4aWriter>> open(const std::filesystem::path& path,
                                                            std::uint32_t sample_rate);
    // The same over any sink.
    static base::Result<std::unique_ptr<AacM4aWriter>> open_on(std::unique_ptr<mp4::ByteSink> sink,
                                                               std::uint32_t sample_rate);

    base::Status push(std::span<const float> samples) override;
    // Encodes the rest padded to a block, two silent blocks and what the codec still holds, then ends the
    // file. After a failed push it only ends the file with the access units written so far. It tries to end
    // the file whatever failed before, and returns the first failure.
    base::Result<std::uint64_t> finish() override;
    // Only on a file, before the first access unit; fails with the converted error of creating the journal
    // or, when units were written already, "AAC encoder failed: journal".
    base::Status keep_journal(records::RecordingType kind) override;

    std::size_t pending_samples() const { return pending_.size() - pending_head_; }
    std::uint64_t blocks_encoded() const { return blocks_; }
    std::uint64_t access_units_written() const { return next_start_ / aac_frame_samples; }

private:
    AacM4aWriter(mp4::Mp4Writer mux, AacEncoder codec, std::uint32_t sample_rate);
    template <typename MakeSink>
    static base::Result<std::unique_ptr<AacM4aWriter>> open_with(std::uint32_t sample_rate,
                                                                 MakeSink make_sink);
    base::Status encode_block(std::span<const std::int16_t> block);
    base::Status mux_unit(std::span<const std::uint8_t> unit);
    base::Status journal_unit(std::size_t size);
    base::Status journal_before_write(std::size_t size);
    base::Status flush_journal();

    std::optional<mp4::Mp4Writer> mux_;
    std::vector<std::int16_t> pending_;
    std::size_t pending_head_ = 0;
    std::optional<AacEncoder> codec_;
    std::uint64_t next_start_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t blocks_ = 0;
    std::optional<base::AppError> failure_;
    bool finished_ = false;

    std::optional<std::filesystem::path> path_;
    std::uint32_t sample_rate_ = 0;
    std::optional<JournalWriter> journal_;
    // Sizes of the units written since the last record; false once the journal takes no more.
    std::vector<std::uint16_t> journal_pending_;
    bool journal_open_ = false;
    // The file's length when the last record was appended; 0 before the first.
    std::uint64_t journaled_end_ = 0;
};

// The encoder factory of recordings and imports; the channel count is ignored, the file is always mono.
base::Result<std::unique_ptr<AudioEncoder>> aac_writer_open(const std::filesystem::path& path,
                                                            std::uint32_t sample_rate,
                                                            std::uint16_t channels);

}  // namespace quorvale::audio::encoder
