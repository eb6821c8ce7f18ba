#include "audio/encoder/aac_m4a_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/file_sink.hpp"
#include "base/failure.hpp"

namespace quorvale::audio::encoder {
namespace {

using base::AppError;

std::unexpected<AppError> failure(std::string_view stage) {
    return base::fail(AppError::Kind::Encoder, std::string("AAC encoder failed: ") + std::string(stage));
}

// A full disk keeps its typed kind, so that the recording's owner can say what happened and what was kept.
std::unexpected<AppError> mux_failure(const AppError& error) {
    if (error.io_kind() == base::IoErrorKind::StorageFull) {
        return base::fail(error);
    }
    return failure("mux sample");
}

}  // namespace

AacM4aWriter::AacM4aWriter(mp4::Mp4Writer mux, AacEncoder codec, std::uint32_t sample_rate)
    : mux_(std::move(mux)), codec_(std::move(codec)), sample_rate_(sample_rate) {
    pending_.reserve(2 * aac_frame_samples);
}

template <typename MakeSink>
base::Result<std::unique_ptr<AacM4aWriter>> AacM4aWriter::open_with(std::uint32_t sample_rate,
                                                                    MakeSink make_sink) {
    const auto index = sampling_frequency_index(sample_rate);
    if (!index) {
        return base::fail(AppError::Kind::Encoder, fmt::format("unsupported sample rate {}", sample_rate));
    }
    // The codec is set up before the file exists, so a codec failure leaves nothing behind.
    auto codec = TRY(AacEncoder::open(sample_rate));
    auto sink = TRY(make_sink());
    auto mux = mp4::Mp4Writer::start(std::move(sink), m4a_file_type(), sample_rate);
    if (!mux) {
        return failure("mux start");
    }
    if (!mux->add_track(m4a_track_config(sample_rate, *index))) {
        return failure("mux track");
    }
    return std::unique_ptr<AacM4aWriter>(new AacM4aWriter(std::move(*mux), std::move(codec), sample_rate));
}

base::Result<std::unique_ptr<AacM4aWriter>> AacM4aWriter::open(const std::filesystem::path& path,
                                                               std::uint32_t sample_rate) {
    auto writer =
        open_with(sample_rate, [&path] { return mp4::BufferedFileSink::create(path, journal_buffer_size); });
    if (writer) {
        (*writer)->path_ = path;
    }
    return writer;
}

base::Status AacM4aWriter::keep_journal(records::RecordingType kind) {
    if (!path_ || journal_) {
        return {};
    }
    if (next_start_ != 0 || finished_ || failure_) {
        return failure("journal");
    }
    auto journal =
        TRY(JournalWriter::create(journal_path(*path_), {kind, sample_rate_, mux_->media_start()}));
    journal_ = std::move(journal);
    journal_open_ = true;
    // The sizes in the journal need not stay in memory as well: the movie box reads them back from it.
    mux_->keep_released_sizes_in(
        [path = journal_path(*path_)](std::uint32_t count) { return read_journaled_sizes(path, count); });
    journal_pending_.reserve(2 * sample_rate_ / aac_frame_samples + 8);
    return {};
}

base::Status AacM4aWriter::flush_journal() {
    if (!journal_open_ || journal_pending_.empty()) {
        return {};
    }
    // The audio reaches the disk before the record that covers it.
    TRY(mux_->sink().flush());
    // A journal that fails only loses what a crash could recover; the recording goes on.
    journal_open_ = journal_->append(journal_pending_).has_value();
    journal_pending_.clear();
    if (journal_open_) {
        // Every unit so far is in the journal, which closes for good at its first failure.
        TRY(mux_->release_sizes(mux_->sample_count()));
    }
    journaled_end_ = mux_->sink().position();
    return {};
}

base::Status AacM4aWriter::journal_unit(std::size_t size) {
    if (!journal_open_) {
        return {};
    }
    if (size > UINT16_MAX) {
        // Beyond what a record holds: the journal ends with the units before it.
        journal_open_ = false;
        return {};
    }
    journal_pending_.push_back(static_cast<std::uint16_t>(size));
    // The first record follows the first unit, so that a recording cut short at once is still known.
    const bool first = journaled_end_ == 0;
    if (first || journal_pending_.size() * aac_frame_samples >= 2 * std::uint64_t{sample_rate_}) {
        return flush_journal();
    }
    return {};
}

base::Status AacM4aWriter::journal_before_write(std::size_t size) {
    // A unit that would make the file's buffer write out first gets the units before it journaled, so
    // that the disk never holds whole units that no record covers for longer than one flush.
    if (!journal_open_ || journal_pending_.empty() ||
        mux_->sink().position() + size <= journaled_end_ + journal_buffer_size) {
        return {};
    }
    return flush_journal();
}

base::Result<std::unique_ptr<AacM4aWriter>> AacM4aWriter::open_on(std::unique_ptr<mp4::ByteSink> sink,
                                                                  std::uint32_t sample_rate) {
    return open_with(sample_rate,
                     [&sink]() -> base::Result<std::unique_ptr<mp4::ByteSink>> { return std::move(sink); });
}

base::Status AacM4aWriter::mux_unit(std::span<const std::uint8_t> unit) {
    if (unit.empty()) {
        return {};
    }
    mp4::Sample sample;
    sample.start_time = next_start_;
    sample.duration = static_cast<std::uint32_t>(aac_frame_samples);
    sample.composition_offset = 0;
    sample.sync = true;
    sample.bytes = unit;
    if (auto journaled = journal_before_write(unit.size()); !journaled) {
        return mux_failure(journaled.error());
    }
    if (auto written = mux_->write_sample(1, sample); !written) {
        return mux_failure(written.error());
    }
    next_start_ += aac_frame_samples;
    if (auto journaled = journal_unit(unit.size()); !journaled) {
        return mux_failure(journaled.error());
    }
    return {};
}

base::Status AacM4aWriter::encode_block(std::span<const std::int16_t> block) {
    ++blocks_;
    return codec_->encode(block, [this](std::span<const std::uint8_t> unit) { return mux_unit(unit); });
}

base::Status AacM4aWriter::push(std::span<const float> samples) {
    total_ += samples.size();
    if (failure_) {
        return base::fail(*failure_);
    }
    if (finished_) {
        return failure("encode");
    }
    // Drop what earlier calls consumed before appending, so pending stays short.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_));
    pending_head_ = 0;
    const std::size_t kept = pending_.size();
    pending_.resize(kept + samples.size());
    to_pcm16_block(samples, pending_.data() + kept);
    while (pending_.size() - pending_head_ >= aac_frame_samples) {
        auto encoded = encode_block(std::span(pending_).subspan(pending_head_, aac_frame_samples));
        pending_head_ += aac_frame_samples;
        if (!encoded) {
            failure_ = encoded.error();
            return encoded;
        }
    }
    return {};
}

base::Result<std::uint64_t> AacM4aWriter::finish() {
    if (finished_) {
        return failure("mux end");
    }
    finished_ = true;
    std::optional<AppError> first_failure;
    if (!failure_) {
        const auto note = [&first_failure](base::Status status) {
            if (!status && !first_failure) {
                first_failure = status.error();
            }
            return status.has_value();
        };
        bool going = true;
        if (pending_samples() > 0) {
            std::array<std::int16_t, aac_frame_samples> last{};
            std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_), pending_.end(),
                      last.begin());
            pending_.clear();
            pending_head_ = 0;
            going = note(encode_block(last));
        }
        const std::array<std::int16_t, aac_frame_samples> silence{};
        for (int i = 0; i < 2 && going; ++i) {
            going = note(encode_block(silence));
        }
        if (going) {
            note(codec_->drain([this](std::span<const std::uint8_t> unit) { return mux_unit(unit); }));
        }
    }
    // Whatever failed above, the access units already written are kept in a readable file where possible,
    // and the journal covers them all should the file not reach its final name.
    (void)flush_journal();
    const auto ended = mux_->finish();
    codec_.reset();
    mux_.reset();
    if (first_failure) {
        return base::fail(*first_failure);
    }
    if (!ended) {
        return failure("mux end");
    }
    return total_;
}

base::Result<std::unique_ptr<AudioEncoder>> aac_writer_open(const std::filesystem::path& path,
                                                            std::uint32_t sample_rate,
                                                            std::uint16_t /*channels*/) {
    auto writer = TRY(AacM4aWriter::open(path, sample_rate));
    return std::unique_ptr<AudioEncoder>(std::move(writer));
}

}  // namespace quorvale::audio::encoder
