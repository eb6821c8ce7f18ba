// Feeds arbitrary bytes to the MP4 reader, the chunk reader, its bounded check, the decoder to 16 kHz and
// the reader of a recording's unit journal.
// Any crash, read out of bounds or undefined behaviour is a finding, and so is a check whose verdict
// differs from the chunk reader's; refusing the input is the expected outcome.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "audio/chunk.hpp"
#include "audio/decode.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "audio/m4a_cut_check.hpp"
#include "audio/mp4/reader.hpp"

namespace {

using namespace quorvale::audio;

void walk_samples(std::span<const std::uint8_t> bytes) {
    auto movie = mp4::read_movie(bytes);
    if (!movie) {
        return;
    }
    for (const mp4::Track& track : movie->tracks) {
        const auto count = track.sample_count();
        if (!count) {
            continue;
        }
        mp4::SampleReader reader(track, bytes);
        std::uint8_t mix = 0;
        for (std::uint32_t n = 1; n <= *count && n <= 100000; ++n) {
            auto sample = reader.read(n);
            if (!sample || !*sample) {
                break;
            }
            for (std::uint8_t byte : (*sample)->bytes) {
                mix = static_cast<std::uint8_t>(mix ^ byte);
            }
        }
        // Reading again from the start exercises the rewind.
        (void)reader.read(1);
        volatile std::uint8_t keep = mix;
        (void)keep;
    }
}

void compare_cut_check(std::span<const std::uint8_t> bytes, const quorvale::base::Status& cut) {
    const auto read_at = [bytes](std::uint64_t offset,
                                 std::span<std::uint8_t> into) -> quorvale::base::Status {
        if (offset > bytes.size() || into.size() > bytes.size() - offset) {
            return quorvale::base::fail(
                quorvale::base::app_error_from_io(quorvale::base::IoErrorKind::UnexpectedEof));
        }
        if (!into.empty()) {
            std::memcpy(into.data(), bytes.data() + offset, into.size());
        }
        return {};
    };
    if (check_m4a_cuttable_in(read_at, bytes.size()) != cut) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    walk_samples(bytes);
    const std::uint64_t cuts[] = {500, 20, 1500};
    auto chunks = chunk_m4a(bytes, 1000, cuts);
    compare_cut_check(bytes, chunks ? quorvale::base::Status() : std::unexpected(chunks.error()));
    (void)decode_m4a_to_pcm16k(bytes);
    (void)encoder::parse_journal(bytes);
    return 0;
}
