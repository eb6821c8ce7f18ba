// Feeds arbitrary bytes to the MP4 reader, the chunk reader and the decoder to 16 kHz. Any crash, read
// out of bounds or undefined behaviour is a finding; refusing the input is the expected outcome.

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/chunk.hpp"
#include "audio/decode.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    walk_samples(bytes);
    const std::uint64_t cuts[] = {500, 20, 1500};
    (void)chunk_m4a(bytes, 1000, cuts);
    (void)decode_m4a_to_pcm16k(bytes);
    return 0;
}
