#include "audio/import_decode/conversion.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "audio/channel.hpp"
#include "audio/import_decode/import_messages.hpp"
#include "audio/import_decode/mono_mix.hpp"
#include "audio/import_decode/track_decoder.hpp"
#include "audio/resampler.hpp"
#include "base/failure.hpp"

namespace quorvale::audio::import_decode {
namespace {

constexpr std::array<std::uint32_t, 6> encoder_rates{16000, 22050, 24000, 32000, 44100, 48000};

// The decoding thread hands the samples over in blocks of about this many, a few blocks ahead at most.
constexpr std::size_t block_samples = 16 * 1024;
constexpr std::size_t blocks_ahead = 4;

// Samples at the target rate, or the failure that ended the decoding.
struct Block {
    std::vector<float> samples;
    std::optional<base::AppError> failure;
};

// The decoding, mixing and resampling of a track from the frame that told its format on, on a thread of
// its own, so that the encoder, the larger part of the work, runs beside it. It owns the decoder.
class Decoding {
public:
    Decoding(TrackDecoder decoder, Resampler resampler, std::uint32_t target_rate, std::uint64_t limit,
             Sender<Block> sender)
        : decoder_(std::move(decoder)),
          resampler_(std::move(resampler)),
          target_rate_(target_rate),
          limit_(limit),
          sender_(std::move(sender)) {}

    // Hands over every block, then the failure if one ended it, and closes the channel.
    void run(const AVFrame* first) {
        if (auto decoded = decode_from(first); !decoded) {
            (void)sender_.send(Block{{}, decoded.error()});  // a gone receiver needs no failure
        }
        sender_.reset();
    }

private:
    base::Status decode_from(const AVFrame* frame) {
        block_.reserve(block_samples + target_rate_);
        while (frame != nullptr) {
            const auto rate = static_cast<std::uint32_t>(frame->sample_rate);
            if (rate != resampler_.from_rate()) {
                // The stream changed its rate: what the old resampler still owes goes out first.
                resampler_.flush(block_);
                resampler_ = TRY(resampler_new(rate, target_rate_));
            }
            if (!mix_to_mono(*frame, mono_)) {
                return import_failed(not_decoded_message);
            }
            if (resampler_.from_rate() == target_rate_) {
                // A resampler between equal rates only copies.
                block_.insert(block_.end(), mono_.begin(), mono_.end());
            } else {
                resampler_.process(mono_, block_);
            }
            if (handed_ + block_.size() > limit_) {
                return import_failed(too_long_message);
            }
            if (block_.size() >= block_samples) {
                TRY(hand_over());
            }
            frame = TRY(decoder_.next());
        }
        resampler_.flush(block_);
        return hand_over();
    }

    base::Status hand_over() {
        if (block_.empty()) {
            return {};
        }
        handed_ += block_.size();
        std::vector<float> next;
        next.reserve(block_samples + target_rate_);
        if (!sender_.send(Block{std::exchange(block_, std::move(next)), std::nullopt})) {
            // The encoder's side stopped, with its own failure.
            return import_failed(not_decoded_message);
        }
        return {};
    }

    TrackDecoder decoder_;
    Resampler resampler_;
    std::uint32_t target_rate_;
    std::uint64_t limit_;
    Sender<Block> sender_;
    std::vector<float> mono_;
    std::vector<float> block_;
    std::uint64_t handed_ = 0;
};

// The thread a decoding runs on. Going, it drops the receiver first, which a decoding still sending takes
// as its end, and then waits for it.
class DecodingThread {
public:
    DecodingThread(Receiver<Block>& receiver, Decoding& decoding, const AVFrame* first)
        : receiver_(receiver), thread_([&decoding, first] { decoding.run(first); }) {}
    DecodingThread(const DecodingThread&) = delete;
    DecodingThread& operator=(const DecodingThread&) = delete;
    ~DecodingThread() { receiver_.reset(); }

private:
    Receiver<Block>& receiver_;
    std::jthread thread_;
};

}  // namespace

std::uint32_t target_rate_for(std::uint32_t source_rate) {
    for (std::uint32_t rate : encoder_rates) {
        if (rate == source_rate) {
            return rate;
        }
    }
    return 48000;
}

base::Status check_decodable(AudioFile& file) {
    const AudioTrack* track = first_audio_track(file.tracks(), false);
    if (track == nullptr) {
        return import_failed(no_audio_track_message);
    }
    TRY(TrackDecoder::open(file, *track));
    return {};
}

base::Result<std::uint64_t> convert_to_m4a(AudioFile& file, const std::filesystem::path& target,
                                           const encoder::EncoderFactory& encoders,
                                           std::uint64_t output_limit_seconds) {
    const AudioTrack* track = first_audio_track(file.tracks(), true);
    if (track == nullptr) {
        return import_failed(no_audio_track_message);
    }
    auto decoder = TRY(TrackDecoder::open(file, *track));
    // The first frame tells the rate that the encoder is opened at.
    const AVFrame* first = TRY(decoder.next());
    if (first == nullptr) {
        return import_failed(no_audio_message);
    }
    const auto rate = static_cast<std::uint32_t>(first->sample_rate);
    const std::uint32_t target_rate = target_rate_for(rate);
    auto resampler = TRY(resampler_new(rate, target_rate));
    auto encoder = TRY(encoders(target, target_rate, 1));

    auto [sender, receiver] = make_channel<Block>(blocks_ahead);
    Decoding decoding(std::move(decoder), std::move(resampler), target_rate,
                      std::uint64_t{target_rate} * output_limit_seconds, std::move(sender));
    const DecodingThread thread(receiver, decoding, first);
    while (auto block = receiver.recv()) {
        if (block->failure) {
            return base::fail(*block->failure);
        }
        TRY(encoder->push(block->samples));
    }
    auto written = TRY(encoder->finish());
    if (written == 0) {
        return import_failed(no_audio_message);
    }
    return written;
}

}  // namespace quorvale::audio::import_decode
